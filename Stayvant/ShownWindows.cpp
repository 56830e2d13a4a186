/*
 * Passes each request for the windows on to the coordinator, and exports the function that builds
 * both for the program.
 */
#include "Stayvant/ShownWindows.h"

#include "Core/Menu/WindowCoordinator.h"

#include <QMenu>

#include <optional>

namespace stayvant {

// The base is initialised before the member, so the coordinator is read here before its pointer is
// moved away.
ShownWindows::ShownWindows(std::unique_ptr<WindowCoordinator> coordinator)
    : AppWindows(coordinator->model())
    , m_coordinator(std::move(coordinator))
{
}

// Defined here because deleting the coordinator needs its complete type, which the header only
// declares.
ShownWindows::~ShownWindows() = default;

void ShownWindows::launchCompleted(bool atLogin)
{
    m_coordinator->launchCompleted(atLogin);
}

void ShownWindows::reopen()
{
    m_coordinator->reopen();
}

std::unique_ptr<QMenu> ShownWindows::dockMenu()
{
    return m_coordinator->dockMenu();
}

void ShownWindows::saveWindowFrames()
{
    m_coordinator->saveWindowFrames();
}

void ShownWindows::showSettings()
{
    m_coordinator->showSettings(std::nullopt);
}

} // namespace stayvant

stayvant::AppWindows *stayvant_make_shown_windows(stayvant::AppModel &model, stayvant::UserDefaults &defaults)
{
    return new stayvant::ShownWindows(std::make_unique<stayvant::WindowCoordinator>(model, defaults));
}
