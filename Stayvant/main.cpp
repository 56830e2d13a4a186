// The application's entry: one process per installed program. A second launch of the same program
// asks the running one to reopen and exits; SIGTERM and SIGINT end it through the normal
// termination, so the inhibitor is released and the listener closed.

#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/SystemLocale.h"
#include "Platform/FileUserDefaults.h"
#include "Platform/LoginItem.h"
#include "Platform/ReopenChannel.h"
#include "Platform/TerminationSignals.h"
#include "Platform/ViewModuleLocation.h"
#include "Stayvant/AppDelegate.h"
#include "Stayvant/AppWindows.h"
#include "Stayvant/CommandLine.h"

#include <QApplication>
#include <QLibrary>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace stayvant;

namespace {

// Without a display the application still runs, headless, so it can keep a server awake.
void chooseOffscreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The windows of the view module, which brings Qt Quick and the QML engine: loaded only to show a
// screen, so a headless run never maps them. None, with the reason, when it cannot be loaded.
AppDelegate::WindowsFactory loadShownWindows(QString &problem)
{
    const auto path = ViewModuleLocation::find(QCoreApplication::applicationDirPath().toStdString());
    if (!path) {
        problem = QStringLiteral("no %1 beside it or in its library folder")
                      .arg(QString::fromStdString(ViewModuleLocation::fileName().string()));
        return {};
    }
    QLibrary module(QString::fromStdString(path->string()));
    // Everything resolved now: a module that does not match the program fails here, not later.
    module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    auto *make = reinterpret_cast<MakeShownWindows *>(module.resolve(makeShownWindowsSymbol));
    if (!make) {
        problem = module.errorString();
        return {};
    }
    // Never unloaded: its types live as long as the process.
    return [make](AppModel &model, UserDefaults &defaults) { return std::unique_ptr<AppWindows>(make(model, defaults)); };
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
    // Qt took its own options out of the arguments already.
    const CommandLine commandLine = CommandLine::parse(QApplication::arguments().mid(1));
    switch (commandLine.request) {
    case CommandLine::Request::refuse:
        std::fprintf(stderr, "%s\n%s\n", qUtf8Printable(commandLine.problem), qUtf8Printable(CommandLine::usage()));
        return 2;
    case CommandLine::Request::help:
        std::fputs(qUtf8Printable(CommandLine::help()), stdout);
        return 0;
    case CommandLine::Request::version: {
        // In the interface language the settings chose; nothing is written.
        const std::unique_ptr<UserDefaults> settings = standardDefaults();
        const QtSystemLocale locale;
        AppLanguage::configure(*settings, locale);
        std::printf("%s\n", qUtf8Printable(CommandLine::versionLine()));
        return 0;
    }
    case CommandLine::Request::run:
        break;
    }
    const QString action = commandLine.action;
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
    bool headless = platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
    AppDelegate::WindowsFactory windows = AppDelegate::headlessWindows();
    if (!headless) {
        QString problem;
        if (AppDelegate::WindowsFactory shown = loadShownWindows(problem))
            windows = std::move(shown);
        else {
            std::fprintf(stderr, "Stayvant cannot load its windows and runs headless: %s\n", qUtf8Printable(problem));
            headless = true;
        }
    }
    AppDelegate delegate(*defaults, headless ? AppDelegate::Screen::none : AppDelegate::Screen::shown,
                         std::move(windows));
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
