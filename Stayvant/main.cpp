// The application's entry: one process per installed program. A second launch of the same program
// asks the running one to reopen and exits; SIGTERM and SIGINT end it through the normal
// termination, so the inhibitor is released and the listener closed.

#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/SystemLocale.h"
#include "Platform/FileUserDefaults.h"
#include "Platform/LoginItem.h"
#include "Platform/ReopenChannel.h"
#include "Platform/TerminationSignals.h"
#include "Stayvant/AppDelegate.h"

#include <QApplication>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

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

    const QString channelPath =
        ReopenChannel::socketPath(QString::fromStdString(AutostartLoginItem::currentProgram()));
    std::unique_ptr<ReopenChannel> channel = ReopenChannel::claim(channelPath);
    // The program is running already: it reopens instead. One that does not answer is left to the
    // rules for other copies.
    if (!channel && ReopenChannel::askRunningToReopen(channelPath))
        return 0;

    std::unique_ptr<UserDefaults> defaults = standardDefaults();
    const QtSystemLocale systemLocale;
    AppLanguage::configure(*defaults, systemLocale);

    AppDelegate delegate(*defaults);
    if (channel) {
        QObject::connect(channel.get(), &ReopenChannel::reopenRequested, &delegate,
                         [&delegate] { delegate.applicationShouldHandleReopen(); });
    }
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &app,
                     [] { QApplication::quit(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });

    return QApplication::exec();
}
