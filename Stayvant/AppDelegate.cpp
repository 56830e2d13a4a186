#include "Stayvant/AppDelegate.h"

#include "Core/App/AppModel.h"
#include "Core/App/EditionFeatures.h"
#include "Core/Engine/PowerAssertion.h"
#include "Core/Engine/Preferences.h"
#include "Core/Menu/WindowCoordinator.h"
#include "DirectFeatures/DirectEdition.h"
#include "Platform/LoginItem.h"
#include "Platform/PowerSupply.h"
#include "Platform/WakeAlarm.h"

#include <QMenu>

namespace stayvant {

namespace {

std::unique_ptr<AppModel> makeRealModel(std::shared_ptr<EditionFeatures> edition, UserDefaults &defaults)
{
    return std::make_unique<AppModel>(std::move(edition), Preferences(defaults),
                                      std::make_unique<PowerAssertion>(), systemClock());
}

} // namespace

AppDelegate::AppDelegate(UserDefaults &defaults, QObject *parent)
    : AppDelegate(std::make_shared<DirectEdition>(), defaults, &makeRealModel, parent)
{
}

AppDelegate::AppDelegate(std::shared_ptr<EditionFeatures> edition, UserDefaults &defaults,
                         ModelFactory makeModel, QObject *parent)
    : QObject(parent)
    , m_edition(std::move(edition))
    , m_defaults(defaults)
    , m_makeModel(std::move(makeModel))
{
}

// The coordinator refers to the model, so it goes first.
AppDelegate::~AppDelegate()
{
    m_windows.reset();
    m_model.reset();
}

AppModel &AppDelegate::model()
{
    if (!m_model)
        m_model = m_makeModel(m_edition, m_defaults);
    return *m_model;
}

WindowCoordinator &AppDelegate::windows()
{
    if (!m_windows)
        m_windows = std::make_unique<WindowCoordinator>(model(), m_defaults);
    return *m_windows;
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Read first, while the launch is what is being handled.
    const bool atLogin = WindowCoordinator::launchedAsLoginItem();
    if (m_edition->relaunchesElsewhere())
        return;
    m_started = true;
    model().start();
    m_edition->start(model());
    windows().launchCompleted(atLogin);
}

bool AppDelegate::applicationShouldHandleReopen()
{
    windows().reopen();
    return false;
}

std::unique_ptr<QMenu> AppDelegate::applicationDockMenu()
{
    return windows().dockMenu();
}

void AppDelegate::applicationWillTerminate()
{
    if (!m_started || m_terminated)
        return;
    m_terminated = true;
    m_edition->stop();
    model().shutdown();
}

} // namespace stayvant
