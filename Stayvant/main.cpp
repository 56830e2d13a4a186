// The application's entry: one process per installed program. A second launch of the same program
// asks the running one to reopen and exits; SIGTERM and SIGINT end it through the normal
// termination, so the inhibitor is released and the listener closed.

#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/SystemLocale.h"
#include "Platform/FileUserDefaults.h"
#include "Platform/LoginItem.h"
#include "Platform/ReopenChannel.h"
#include "Core/Menu/WindowCoordinator.h"
#include "Platform/TerminationSignals.h"
#include "Stayvant/AppDelegate.h"

#include <QApplication>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <memory>

// The views' QML module is compiled in; its engine is made only with the first window.
Q_IMPORT_QML_PLUGIN(Stayvant_ViewsPlugin)

using namespace stayvant;

namespace {

// Without a display the application still runs, headless, so it can keep a server awake.
void chooseOffscreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The launcher action asked for with --action=<id>, if any.
QString launcherAction(const QStringList &arguments)
{
    const QString option = QStringLiteral("--action=");
    for (const QString &argument : arguments.mid(1)) {
        if (argument.startsWith(option))
            return argument.mid(option.size());
    }
    return {};
}

std::unique_ptr<UserDefaults> standardDefaults()
{
    if (auto path = FileUserDefaults::defaultPath())
        return std::make_unique<FileUserDefaults>(*path);
    return std::make_unique<InMemoryUserDefaults>();
}

} // namespace

int main(int argc, char **argv)
{
    chooseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Stayvant"));
    QApplication::setDesktopFileName(QStringLiteral("stayvant"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QString action = launcherAction(QApplication::arguments());
    if (!action.isEmpty() && !WindowCoordinator::isLauncherAction(action)) {
        std::fprintf(stderr, "Stayvant has no action \"%s\"; it knows settings, keep-awake and stop-keeping-awake.\n",
                     qUtf8Printable(action));
        return 2;
    }
    // Before the reopen channel is claimed: a SIGTERM from then on must end through the normal
    // termination, which removes the channel's socket, not kill the process outright.
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &app,
                     [] { QApplication::quit(); });

    QString channelProblem;
    const QString channelPath = ReopenChannel::socketPath(
        QString::fromStdString(AutostartLoginItem::currentProgram()), &channelProblem);
    std::unique_ptr<ReopenChannel> channel;
    if (channelPath.isEmpty())
        std::fprintf(stderr, "Stayvant runs without its reopen channel: %s.\n",
                     qUtf8Printable(channelProblem));
    else
        channel = ReopenChannel::claim(channelPath);
    // The program is running already: it reopens instead. One that does not answer, and a launch
    // without the channel, are left to the rules for other copies.
    if (!channel && !channelPath.isEmpty()
        && (action.isEmpty() ? ReopenChannel::askRunningToReopen(channelPath)
                             : ReopenChannel::askRunningToRun(channelPath, action)))
        return 0;

    std::unique_ptr<UserDefaults> defaults = standardDefaults();
    const QtSystemLocale systemLocale;
    AppLanguage::configure(*defaults, systemLocale);

    // The platforms that draw nowhere a user can see.
    const QString platform = QGuiApplication::platformName();
    const bool headless = platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
    AppDelegate delegate(*defaults, headless ? AppDelegate::Screen::none : AppDelegate::Screen::shown);
    if (channel) {
        QObject::connect(channel.get(), &ReopenChannel::reopenRequested, &delegate,
                         [&delegate] { delegate.applicationShouldHandleReopen(); });
        QObject::connect(channel.get(), &ReopenChannel::actionRequested, &delegate, [&delegate](const QString &id) {
            if (delegate.started())
                delegate.windows().runLauncherAction(id);
        });
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    QTimer::singleShot(0, &delegate, [&delegate, action] {
        delegate.applicationDidFinishLaunching();
        if (!action.isEmpty() && delegate.started())
            delegate.windows().runLauncherAction(action);
    });

    return QApplication::exec();
}
