/*
 * Looks for the autostart marker among the process arguments and carries out the launcher's named
 * actions. Keeping awake and stopping go straight to the model, while the settings go through the
 * virtual showSettings(), so what appears depends on the subclass. The model is held by reference
 * and must outlive the windows.
 */
#include "Stayvant/AppWindows.h"

#include "Core/App/AppModel.h"
#include "Platform/LoginItem.h"

#include <QCoreApplication>
#include <QMenu>

#include <cstdint>
#include <optional>

namespace stayvant {

AppWindows::AppWindows(AppModel &model)
    : m_model(model)
{
}

AppWindows::~AppWindows() = default;

bool AppWindows::launchedAsLoginItem()
{
    return launchedAsLoginItem(QCoreApplication::arguments());
}

bool AppWindows::launchedAsLoginItem(const QStringList &arguments)
{
    const QString marker = QString::fromUtf8(AutostartLoginItem::launchedAtLoginArgument.data(),
                                             qsizetype(AutostartLoginItem::launchedAtLoginArgument.size()));
    // The first argument is the program itself.
    return arguments.indexOf(marker, 1) > 0;
}

// Must hold the same names as runLauncherAction(): CommandLine::parse() refuses an action that is
// missing here before it can be run.
bool AppWindows::isLauncherAction(const QString &action)
{
    return action == QLatin1String("settings") || action == QLatin1String("keep-awake")
           || action == QLatin1String("stop-keeping-awake");
}

bool AppWindows::runLauncherAction(const QString &action)
{
    if (action == QLatin1String("settings"))
        showSettings();
    else if (action == QLatin1String("keep-awake"))
        m_model.keepAwake(std::optional<std::int64_t>()); // a launcher cannot offer the durations
    else if (action == QLatin1String("stop-keeping-awake"))
        m_model.stopManual();
    else
        return false;
    return true;
}

std::unique_ptr<QMenu> HeadlessWindows::dockMenu()
{
    return nullptr;
}

} // namespace stayvant
