/*
 * Drives a real WindowCoordinator, with its windows, popover and menus, over a fake clock, a fake
 * tray monitor and in-memory defaults. A test typically builds the coordinator, launches it, moves
 * the clock to a time counted from the launch, changes the tray state or acts as the user, and
 * lets queued events run before it looks at the windows and the activation policy. Tests that need
 * the icon or its menu on D-Bus set up a private bus before the coordinator is built and talk to
 * it over a second connection, as a tray host would.
 */
#include "Core/Menu/WindowCoordinator.h"

#include "Core/Menu/ManagedWindow.h"
#include "Core/Menu/MenuPopover.h"
#include "Core/Menu/StatusItemController.h"
#include "Core/Settings/SettingsNavigation.h"
#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/LocalizedText.h"
#include "Core/Texts/ShellStrings.h"
#include "Platform/TrayHostMonitor.h"
#include "Platform/WindowListing.h"
#include "Stayvant/ShownWindows.h"
#include "tests/App/ModelFixture.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeScheduler.h"
#include "tests/support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

namespace stayvant::testing {
namespace {

using Kind = WindowCoordinator::WindowKind;
using Policy = WindowCoordinator::ActivationPolicy;

// Counts the writes of each key.
class CountingDefaults final : public InMemoryUserDefaults
{
public:
    // Counts before passing the value on, so a write of the value already stored counts too. That
    // is what shows whether a caller skips needless writes.
    void set(std::string_view key, DefaultsValue value) override
    {
        ++writes[std::string(key)];
        InMemoryUserDefaults::set(key, std::move(value));
    }
    std::map<std::string, int> writes;
};

// The first flag says that the watcher has been asked and has answered, the last that our icon is
// in its list. Both states here are answered ones, so the icon can be judged from them.
constexpr TrayHostState noWatcher{true, false, false, false};
constexpr TrayHostState listed{true, true, true, true};

// Looks the text up in the language selected at the time of the call, so an expectation written
// after a language change is in the new language.
QString text(TextKey key)
{
    return QString::fromStdString(localized(key));
}

// Stands for a separator in the title lists compared below, as separators have no text of their
// own to compare.
const QString separator = QStringLiteral("-");

// The names of the signals a connection heard.
class HeardSignals : public QObject
{
    Q_OBJECT

public:
    QStringList names;

public Q_SLOTS:
    // Takes the whole message rather than typed arguments, so one slot can hear signals of any
    // signature. Names are kept in the order of arrival.
    void record(const QDBusMessage &message) { names.append(message.member()); }
};

// Holds what a coordinator is built from, so that it outlives the coordinator. Resetting the
// coordinator and making another over the same model and defaults plays the next launch of the
// application.
class WindowCoordinatorTest : public ModelTest
{
public:
    // Builds the model on first use and keeps it afterwards. Before a second call a test resets
    // the old coordinator, since the assignment below would otherwise build the new one while the
    // old one still lives.
    WindowCoordinator &makeCoordinator(TrayHostState host = listed)
    {
        if (!model)
            make();
        hostState = host;
        coordinator = std::make_unique<WindowCoordinator>(
            *model, windowDefaults,
            WindowCoordinator::Services{scheduler,
                                        [this] {
                                            // Runs when the coordinator asks for its monitor, and
                                            // copies hostState as it is then. Later changes must
                                            // go through trayHost.
                                            auto monitor = std::make_unique<FakeTrayHostMonitor>();
                                            monitor->set(hostState);
                                            if (trayBus) {
                                                monitor->setBusOpener([this] {
                                                    // The unique name is known only once the connection
                                                    // exists, so it is noted here for tests that call
                                                    // the icon from the outside.
                                                    QDBusConnection connection = trayBus->connect();
                                                    iconService = connection.baseService();
                                                    return connection;
                                                });
                                            }
                                            // Taken before ownership moves to the caller; the
                                            // pointer is good only as long as the coordinator
                                            // keeps the monitor.
                                            trayHost = monitor.get();
                                            return monitor;
                                        },
                                        listing, false});
        return *coordinator;
    }
    // Lets queued calls run, then moves the monotonic clock to `at` seconds after the launch.
    void runUntil(double at)
    {
        // Queued calls may start timers, so they run before the clock moves, and what the timers
        // set off runs after it.
        settle();
        // The time is absolute, not a step: runUntil(1.49) followed by runUntil(1.5) advances by
        // 0.01 s. An earlier time than the one reached would give a negative step.
        scheduler.advance(Seconds{launchedAt + at} - scheduler.monotonicNow());
        settle();
    }
    void launch(bool atLogin = false)
    {
        // Noted before the launch is reported, as the delays checked in the tests count from here.
        // The clock is not set back between two launches of one test.
        launchedAt = scheduler.monotonicNow().count();
        coordinator->launchCompleted(atLogin);
        settle();
    }
    // Launched at login, the popover opened from the tray icon two seconds later.
    MenuPopover *openPopoverAtLogin()
    {
        // A launch at login opens no window of its own, so the popover is the only thing on
        // screen.
        launch(true);
        runUntil(2.0);
        coordinator->statusItem()->togglePopover();
        settle();
        return coordinator->statusItem()->popover();
    }
    static void settle()
    {
        // Handling one event can post another, hence several rounds. Deferred deletes are asked
        // for by type because, outside a running event loop, a plain sendPostedEvents leaves them
        // waiting, and closed windows would seem to live on.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    bool shown(Kind kind) const
    {
        // Null when the window was never made or has been let go, which reads as not shown. A
        // minimized window exists but does not count as shown either.
        const ManagedWindow *window = coordinator->window(kind);
        return window && window->isVisibleToUser();
    }
    void TearDown() override
    {
        // The coordinator was built on the model, so it goes first, and settling finishes its
        // deferred deletes while the model is still there.
        coordinator.reset();
        settle();
        // The navigation is shared by the whole process; without this the tab chosen in one test
        // would carry over into the next.
        SettingsNavigation::shared().setTab(SettingsTab::general);
        ModelTest::TearDown();
    }

    FakeScheduler scheduler;
    FakeWindowListing listing;
    CountingDefaults windowDefaults;
    // What the next monitor starts with. Changing it does not reach a monitor already made.
    TrayHostState hostState;
    // Borrowed from the coordinator, which owns the monitor.
    FakeTrayHostMonitor *trayHost = nullptr;
    // Serves the icon on a private bus of the test's own.
    PrivateBus &useTrayBus()
    {
        // Has to happen before makeCoordinator: the monitor gets its bus opener when it is made,
        // and only if a bus exists by then.
        trayBus = std::make_unique<PrivateBus>(PrivateBus::Kind::session);
        return *trayBus;
    }

    // The bus the icon is served on; none unless a test gives one.
    std::unique_ptr<PrivateBus> trayBus;
    // The unique name of the icon's connection to it, once the icon is made.
    QString iconService;
    std::unique_ptr<WindowCoordinator> coordinator;
    double launchedAt = 0;
};

// The first window comes 1.5 s after the launch, so the checks at 1.49 and 1.5 enclose the moment.
// Which window it is depends on the stored welcomeShown flag.
TEST_F(WindowCoordinatorTest, LaunchOpensWelcomeOnceThenTheStatusWindow)
{
    WindowCoordinator &windows = makeCoordinator();
    launch();
    EXPECT_EQ(windows.activationPolicy(), Policy::regular) << "a window is coming";
    ASSERT_NE(windows.statusItem(), nullptr);
    EXPECT_TRUE(windows.statusItem()->isInstalled());

    runUntil(1.49);
    EXPECT_EQ(windows.window(Kind::welcome), nullptr);
    runUntil(1.5);
    EXPECT_TRUE(shown(Kind::welcome));
    EXPECT_EQ(windows.window(Kind::welcome)->window().title(), text("welcome.window"));
    // Checked with the window still open: the flag is stored when Welcome is shown, not when it is
    // closed.
    EXPECT_TRUE(windowDefaults.boolValue("welcomeShown"));

    windows.closeWelcome();
    settle();
    EXPECT_EQ(windows.window(Kind::welcome), nullptr) << "let go once closed";
    EXPECT_EQ(windows.activationPolicy(), Policy::accessory) << "a visible tray icon and no window";

    // The defaults survive the reset, so this launch finds Welcome already shown and opens the
    // Status window in its place.
    coordinator.reset();
    makeCoordinator();
    launch();
    runUntil(1.5);
    EXPECT_TRUE(shown(Kind::status));
    EXPECT_EQ(coordinator->window(Kind::welcome), nullptr);
}

TEST_F(WindowCoordinatorTest, NoWindowAtLoginNorBesideAnotherCopy)
{
    makeCoordinator();
    launch(true);
    EXPECT_EQ(coordinator->activationPolicy(), Policy::accessory) << "no window is coming at login";
    runUntil(3.0);
    EXPECT_FALSE(coordinator->hasVisibleWindow());

    coordinator.reset();
    // The model is kept across the reset, so the new coordinator finds the other copy already
    // known at its launch.
    model->setListener(ListenerStatus::anotherInstanceRunning());
    makeCoordinator();
    launch();
    runUntil(3.0);
    coordinator->reopen();
    settle();
    EXPECT_FALSE(coordinator->hasVisibleWindow());
    // Welcome was never shown, so it must not be marked as shown; it would otherwise be lost for a
    // later launch.
    EXPECT_FALSE(windowDefaults.boolValue("welcomeShown"));
}

TEST_F(WindowCoordinatorTest, HiddenIconLeadsToTheTaskbarAndTheNotice)
{
    WindowCoordinator &windows = makeCoordinator(noWatcher);
    // With Welcome already marked as shown, its appearance further down can only come from the
    // hidden icon.
    windowDefaults.set("welcomeShown", true);
    launch(true);
    EXPECT_FALSE(windows.statusItem()->isInstalled()) << "it waits for a tray";
    runUntil(1.0);
    EXPECT_TRUE(windows.isMenuBarIconHidden()) << "no tray reads as hidden";
    EXPECT_TRUE(windows.showsDockIcon());
    EXPECT_EQ(windows.activationPolicy(), Policy::regular);

    // This placement allows no taskbar entry, so with the tray missing too, the application could
    // not be reached without the window that reopen brings up.
    windows.setPlacement(AppPlacement::menuBar);
    windows.reopen();
    settle();
    EXPECT_TRUE(shown(Kind::welcome)) << "hidden, with no taskbar entry: the Welcome window explains";

    trayHost->set(listed);
    EXPECT_TRUE(windows.statusItem()->isInstalled()) << "made once the tray is there";
    // Installing the icon is immediate, but the hidden verdict changes only with the delayed
    // check; the extra 0.01 s goes safely past it.
    runUntil(1.0 + WindowCoordinator::coalescedCheckDelay + 0.01);
    EXPECT_FALSE(windows.isMenuBarIconHidden());
}

// A minimized Status window keeps the application in the taskbar while nothing else is open. The
// test goes through the ways into and out of that state: missing tray, closing by the user,
// another open window, the tray's return and a change of placement.
TEST_F(WindowCoordinatorTest, StatusWindowStaysMinimizedWhileThePolicyKeepsATaskbarEntry)
{
    WindowCoordinator &windows = makeCoordinator(noWatcher);
    windowDefaults.set("welcomeShown", true);
    // Qt still reports a minimized window as visible, so both the visibility and the state are
    // checked; a window that is let go or hidden fails.
    const auto minimized = [&] {
        const ManagedWindow *status = windows.window(Kind::status);
        return status && status->window().isVisible() && status->window().windowStates() == Qt::WindowMinimized;
    };
    launch(true);
    runUntil(1.0);
    ASSERT_EQ(windows.activationPolicy(), Policy::regular) << "no tray shows the icon";
    EXPECT_TRUE(minimized()) << "nothing open: the Status window stands in for the taskbar entry";
    EXPECT_FALSE(windows.hasVisibleWindow());

    windows.showStatusWindow();
    settle();
    EXPECT_TRUE(shown(Kind::status));
    windows.window(Kind::status)->window().close();
    settle();
    EXPECT_TRUE(minimized()) << "closed by the user, with nothing else open";

    windows.showSettings(std::nullopt);
    windows.showStatusWindow();
    settle();
    windows.window(Kind::status)->window().close();
    settle();
    EXPECT_EQ(windows.window(Kind::status), nullptr) << "closed while Settings is open";
    windows.window(Kind::settings)->window().close();
    settle();
    EXPECT_TRUE(minimized()) << "the last window closed";

    trayHost->set(listed);
    runUntil(1.0 + WindowCoordinator::coalescedCheckDelay + 0.01);
    ASSERT_EQ(windows.activationPolicy(), Policy::accessory);
    EXPECT_EQ(windows.window(Kind::status), nullptr) << "a tray shows the icon: it closes";

    windows.showStatusWindow();
    settle();
    windows.window(Kind::status)->window().showMinimized();
    windows.showSettings(std::nullopt);
    settle();
    windows.window(Kind::settings)->window().close();
    settle();
    EXPECT_TRUE(minimized()) << "minimized by the user, it stays";
    windows.window(Kind::status)->window().close();
    settle();
    EXPECT_EQ(windows.window(Kind::status), nullptr) << "closed with the icon in the tray";

    // The icon is still listed, so here it is the placement alone that asks for the taskbar entry
    // and brings the window back, and the next placement takes it away.
    windows.setPlacement(AppPlacement::dock);
    settle();
    EXPECT_TRUE(minimized()) << "placement dock keeps a taskbar entry";
    windows.setPlacement(AppPlacement::menuBar);
    settle();
    EXPECT_EQ(windows.window(Kind::status), nullptr);
}

// At login the host is there but lists the icon only once its registration arrives: until the host
// has answered it, the icon is not judged hidden. A Status window made meanwhile to stand in for it
// went again a moment later, and making it kept the application from answering the host's reads of
// the icon's menu for seconds.
TEST_F(WindowCoordinatorTest, IconIsJudgedOnceItsRegistrationIsAnswered)
{
    PrivateBus &bus = useTrayBus();
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    WindowCoordinator &windows = makeCoordinator(TrayHostState{true, true, true, false});
    windowDefaults.set("welcomeShown", true);
    // Does by hand what launch() does, without its settle(): handling events here could already
    // deliver the answer to the registration.
    launchedAt = scheduler.monotonicNow().count();
    windows.launchCompleted(true);
    ASSERT_TRUE(windows.statusItem()->isInstalled());
    // No event handled, so no answer yet: past every check the launch and the new icon asked for.
    scheduler.advance(Seconds{3.0});
    EXPECT_FALSE(windows.isMenuBarIconHidden());
    EXPECT_EQ(windows.window(Kind::status), nullptr) << "nothing stands in for an icon on its way";

    // No watcher on this bus: the registration is refused, and the host still does not list the icon.
    ASSERT_TRUE(waitUntil([&] {
        // Two clocks have to move: settling lets the D-Bus answer in, in real time, and the 0.05 s
        // steps let the check that follows it come due on the fake clock.
        settle();
        scheduler.advance(Seconds{0.05});
        return windows.isMenuBarIconHidden();
    })) << "judged once answered";
    // A refusal counts as an answer. The listed flag has been false all along, and only now does
    // it mean that the icon is hidden.
    EXPECT_NE(windows.window(Kind::status), nullptr) << "the Status window stands in for the icon";
}

TEST_F(WindowCoordinatorTest, BurstOfChangesGivesOneCheck)
{
    WindowCoordinator &windows = makeCoordinator();
    launch(true);
    runUntil(2.0);
    ASSERT_FALSE(windows.isMenuBarIconHidden());
    // Every delay asked of the scheduler is recorded, so the growth of this list tells how many
    // checks the burst asked for.
    const std::size_t delaysBefore = scheduler.delays().size();

    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    hostState = noWatcher;
    // Tray changes and screen changes take turns, so both kinds must share one check.
    for (int i = 0; i < 10; ++i) {
        if (i % 2)
            Q_EMIT screen->availableGeometryChanged(screen->availableGeometry());
        else
            trayHost->set(noWatcher);
        runUntil(2.0 + 0.01 * i);
    }
    EXPECT_EQ(scheduler.delays().size(), delaysBefore + 1) << "one check for the burst";
    EXPECT_DOUBLE_EQ(scheduler.delays().back().count(), WindowCoordinator::coalescedCheckDelay);
    // The first change comes at 2.0 s and the last at 2.08 s. The check is due by 2.25 s, counted
    // from the first; if each change restarted the delay, it would come at about 2.33 s.
    runUntil(2.24);
    EXPECT_FALSE(windows.isMenuBarIconHidden());
    runUntil(2.25);
    EXPECT_TRUE(windows.isMenuBarIconHidden());
}

TEST_F(WindowCoordinatorTest, PlacementIsStoredOnceAndApplied)
{
    windowDefaults.set("appPlacement", std::string("sideways"));
    // The line above went through the counter too; clearing it leaves only the coordinator's own
    // writes to be counted.
    windowDefaults.writes.clear();
    WindowCoordinator &windows = makeCoordinator(noWatcher);
    // A stored value that names no placement reads as the default, and reading it leaves the
    // stored text alone.
    EXPECT_EQ(windows.placement(), AppPlacement::menuBarOrDock);
    launch(true);
    runUntil(1.0);
    EXPECT_EQ(windowDefaults.stringValue("appPlacement"), "sideways") << "an unknown value is not rewritten";
    ASSERT_TRUE(windows.isMenuBarIconHidden());

    windows.setPlacement(AppPlacement::dock);
    // With placement dock no icon is wanted, so its absence no longer counts as hidden. The
    // install that was waiting for a tray is cancelled, or the tray's arrival below would bring
    // the icon back.
    EXPECT_FALSE(windows.isMenuBarIconHidden());
    EXPECT_FALSE(windows.statusItem()->isInstalled());
    trayHost->set(listed);
    EXPECT_FALSE(windows.statusItem()->isInstalled()) << "a waiting install was dropped";
    EXPECT_EQ(windows.activationPolicy(), Policy::regular);
    // The same placement a second time: the count of one below shows that it is not written again.
    windows.setPlacement(AppPlacement::dock);
    EXPECT_EQ(windowDefaults.stringValue("appPlacement"), "dock");
    EXPECT_EQ(windowDefaults.writes["appPlacement"], 1);

    windows.setPlacement(AppPlacement::menuBar);
    // The tray has been there since the change above, so the icon is made at once and does not
    // wait.
    EXPECT_TRUE(windows.statusItem()->isInstalled());
    runUntil(3.0);
    EXPECT_FALSE(windows.isMenuBarIconHidden());
    EXPECT_EQ(windows.activationPolicy(), Policy::accessory);
}

TEST_F(WindowCoordinatorTest, SettingsWindowKeepsItsTabAndPlace)
{
    WindowCoordinator &windows = makeCoordinator();
    const MenuPopover *popover = openPopoverAtLogin();
    ASSERT_TRUE(popover && popover->isOpen());

    // Set beforehand to show that opening Settings without naming a tab keeps the one last chosen.
    SettingsNavigation::shared().setTab(SettingsTab::about);
    windows.showSettings(std::nullopt);
    settle();
    // The popover is asked for anew, because the pointer from above may no longer be valid. Gone
    // and merely closed are both accepted.
    EXPECT_TRUE(windows.statusItem()->popover() == nullptr || !windows.statusItem()->popover()->isOpen())
        << "the popover closes first";
    ASSERT_TRUE(shown(Kind::settings));
    EXPECT_EQ(SettingsNavigation::shared().tab(), SettingsTab::about);
    EXPECT_EQ(windows.window(Kind::settings)->window().title(), text("settings.window"));
    EXPECT_EQ(windows.activationPolicy(), Policy::accessory) << "opened with the tray icon visible and no other window";
    EXPECT_NE(listing.listed(&windows.window(Kind::settings)->window()), false) << "an open window is always listed";

    windows.showSettings(SettingsTab::integrations);
    EXPECT_EQ(SettingsNavigation::shared().tab(), SettingsTab::integrations) << "also when already open";

    QQuickWindow &first = windows.window(Kind::settings)->window();
    // A QPointer turns null when its object is destroyed, so it can be asked after the window has
    // closed; a plain pointer could not.
    const QPointer<QObject> content = first.contentItem()->childItems().value(0);
    ASSERT_TRUE(content);
    first.setFramePosition(QPoint(60, 80));
    settle();
    // Copied while the window lives, as the reference first is of no use after the close. The
    // place is read back rather than taken to be (60, 80), since the platform may put the window
    // elsewhere.
    const QRect frame = first.frameGeometry();
    first.close();
    settle();
    EXPECT_EQ(windows.window(Kind::settings), nullptr);
    EXPECT_TRUE(content.isNull()) << "a closed window lets its views go";
    EXPECT_EQ(windows.activationPolicy(), Policy::accessory);

    windows.showSettings(std::nullopt);
    settle();
    ASSERT_TRUE(shown(Kind::settings));
    // A new window, not the old one shown again: its place and tab must have been remembered
    // outside the window.
    EXPECT_EQ(windows.window(Kind::settings)->window().frameGeometry().topLeft(), frame.topLeft());
    EXPECT_EQ(SettingsNavigation::shared().tab(), SettingsTab::integrations);
}

TEST_F(WindowCoordinatorTest, AddingTheIconAgainFromThePopoverClosesIt)
{
    // No taskbar entry with the icon hidden: nothing but the popover is shown.
    windowDefaults.set("appPlacement", std::string("menuBar"));
    WindowCoordinator &windows = makeCoordinator();
    ASSERT_NE(openPopoverAtLogin(), nullptr);
    // The tray leaves while the popover is open; the popover has to stay, and its notice appears
    // once the delayed check has run.
    trayHost->set(noWatcher);
    runUntil(2.0 + WindowCoordinator::coalescedCheckDelay + 0.01);
    ASSERT_TRUE(windows.isMenuBarIconHidden());

    QQuickWindow *popover = windows.statusItem()->popover()->window();
    // Found by object name, and null if there is none. The click goes to the button's centre,
    // mapped from its own coordinates to the window's.
    auto *again = popover->findChild<QQuickItem *>(QStringLiteral("moveNextToClock"));
    ASSERT_TRUE(again && again->isVisible()) << "the notice's button shows with the icon hidden";
    settle();
    // Removing the icon closes the popover while its button is still handling the click.
    QTest::mouseClick(popover, Qt::LeftButton, Qt::NoModifier,
                      again->mapToScene(QPointF(again->width() / 2, again->height() / 2)).toPoint());
    settle();
    // Let go altogether, not just closed, and only after the button has finished with its click.
    EXPECT_EQ(windows.statusItem()->popover(), nullptr);
}

TEST_F(WindowCoordinatorTest, ActivatingTheIconOpensThePopoverAtTheHostsPointOrInThePanelsCorner)
{
    PrivateBus &bus = useTrayBus();
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    WindowCoordinator &windows = makeCoordinator();
    launch(true);
    runUntil(2.0);
    ASSERT_TRUE(windows.statusItem()->isInstalled());
    // A connection apart from the icon's own, so the call crosses the bus as one from a tray host
    // does.
    QDBusConnection host = bus.connect();
    // Offscreen is neither X11 nor has a pointer to trust: an unusable point gives the corner.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint middle(available.center().x(), available.top() + 100);

    struct Case
    {
        const char *what;
        QPoint point;
        std::function<void(const QRect &)> check;
    };
    for (const Case &c : std::initializer_list<Case>{
             {"a screen point: below it, centred",
              middle,
              [&](const QRect &frame) {
                  // Centring in whole pixels can land one off, depending on the popover's width,
                  // hence the tolerance. The vertical distance has to be exact.
                  EXPECT_LE(std::abs(frame.center().x() - middle.x()), 1);
                  EXPECT_EQ(frame.top(), middle.y() + PopoverPlacement::gap);
              }},
             {"a point inside the host's widget: the top-right corner", QPoint(10, 17),
              [&](const QRect &frame) { EXPECT_EQ(frame.topRight(), available.topRight()); }}}) {
        QDBusMessage activate = QDBusMessage::createMethodCall(
            iconService, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
            QStringLiteral("Activate"));
        activate << c.point.x() << c.point.y();
        // The icon is served by this same thread, so a blocking call would wait for an answer that
        // could not be given. The wait below handles events meanwhile.
        QDBusPendingCall call = host.asyncCall(activate);
        ASSERT_TRUE(waitUntil([&] { return call.isFinished(); })) << c.what;
        EXPECT_FALSE(call.isError()) << call.error().message().toStdString();
        settle();
        MenuPopover *popover = windows.statusItem()->popover();
        ASSERT_TRUE(popover && popover->isOpen()) << c.what;
        SCOPED_TRACE(c.what);
        c.check(popover->window()->geometry());
        // The next case has to find the popover closed, so that its own Activate is what opens it.
        popover->close();
        settle();
    }
}

TEST_F(WindowCoordinatorTest, LanguageChangeRetitlesTheWindows)
{
    WindowCoordinator &windows = makeCoordinator();
    launch(true);
    windows.showStatusWindow();
    windows.showSettings(std::nullopt);
    settle();
    // Titles that only a re-titling replaces, whatever the tables translate.
    const QString stale = QStringLiteral("stale");
    windows.window(Kind::settings)->window().setTitle(stale);
    windows.window(Kind::status)->window().setTitle(stale);

    // Both windows are open at this point, so they have to be retitled in place. The expected
    // texts are looked up after the change and are therefore in the new language.
    AppLanguage::select("de");
    settle();
    EXPECT_EQ(windows.window(Kind::settings)->window().title(), text("settings.window"));
    EXPECT_EQ(windows.window(Kind::status)->window().title(), text("about.name"));
}

TEST_F(WindowCoordinatorTest, IconMenuKeepsAwakeStopsAndOpensTheEditor)
{
    WindowCoordinator &windows = makeCoordinator();
    launch(true);
    // What a menu shows: its visible items.
    const auto titles = [](const QMenu &menu) {
        QStringList all;
        for (const QAction *action : menu.actions()) {
            if (action->isVisible())
                all << (action->isSeparator() ? separator : action->text());
        }
        return all;
    };
    // Gives null when no action has the title. The calls below use the result directly, so they
    // rely on the title being there.
    const auto find = [](const QMenu &menu, const QString &title) {
        const QList<QAction *> actions = menu.actions();
        const auto found = std::find_if(actions.begin(), actions.end(),
                                        [&](const QAction *action) { return action->text() == title; });
        return found == actions.end() ? nullptr : *found;
    };

    // The caller owns this menu, and it is asked for again after each change. The tray menu
    // further down is one lasting object that is updated in place.
    std::unique_ptr<QMenu> menu = windows.dockMenu();
    ASSERT_EQ(titles(*menu), (QStringList{text("menu.sleep.title"), separator, text("menu.keepAwake"), separator,
                                          text("menu.settings")}));
    // The first item is a heading that tells the state and cannot be chosen.
    EXPECT_FALSE(menu->actions().at(0)->isEnabled());
    QMenu *durations = find(*menu, text("menu.keepAwake"))->menu();
    ASSERT_NE(durations, nullptr);
    // Four durations, a separator, until turned off and the custom one make seven; mid(4) starts
    // at the separator.
    EXPECT_EQ(titles(*durations).size(), 7);
    EXPECT_EQ(titles(*durations).mid(4), (QStringList{separator, text("menu.manual.untilOff"), text("menu.manual.custom")}));

    // The test's clock stands still unless it is advanced, so the end can be compared exactly: now
    // + 7200 s.
    const Date now = clock.now();
    durations->actions().at(2)->trigger(); // 120 minutes
    EXPECT_EQ(model->manual(), ManualMode::until(now + Seconds{120 * 60}));

    menu = windows.dockMenu();
    ASSERT_EQ(titles(*menu).at(2), text("menu.stopKeepingAwake"));
    find(*menu, text("menu.stopKeepingAwake"))->trigger();
    EXPECT_FALSE(model->isManualActive());

    QMenu &tray = windows.trayMenu();
    EXPECT_EQ(titles(tray).back(), text("menu.quit"));
    // The editor for a custom duration is part of the Status window, so choosing this item has to
    // bring that window up too.
    find(*find(tray, text("menu.keepAwake"))->menu(), text("menu.manual.custom"))->trigger();
    settle();
    EXPECT_TRUE(windows.isEditingCustomDuration());
    EXPECT_TRUE(shown(Kind::status));

    // An empty duration means awake with no set end. The menu reference was taken before this
    // change and shows it without being asked for again.
    model->keepAwake(std::optional<std::int64_t>());
    EXPECT_EQ(titles(tray).at(2), text("menu.stopKeepingAwake")) << "follows the state at once";
}

// The menu a tray host reads: the same items all along, changed in place, and AboutToShow
// answering whether anything changed since the host last heard.
TEST_F(WindowCoordinatorTest, TrayHostsKeepTheMenusItemsAndHearOnlyOfChanges)
{
    PrivateBus &bus = useTrayBus();
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    makeCoordinator();
    launch(true);
    runUntil(2.0);
    QDBusConnection host = bus.connect();
    const QString service = iconService;
    const QString menuPath = QStringLiteral("/MenuBar");
    const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
    HeardSignals heard;
    // The empty signal name subscribes to every signal of the menu's interface, so an unexpected
    // one is heard as well and fails the comparisons below.
    ASSERT_TRUE(
        host.connect(service, menuPath, menuInterface, QString(), &heard, SLOT(record(QDBusMessage))));
    const auto call = [&](const char *method, const QVariantList &arguments) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(service, menuPath, menuInterface, QString::fromLatin1(method));
        message.setArguments(arguments);
        QDBusPendingCall pending = host.asyncCall(message);
        // EXPECT rather than ASSERT: a failed ASSERT returns nothing, which a lambda with a result
        // does not allow. The call is asynchronous because the menu is answered by this same
        // thread.
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); })) << method;
        EXPECT_EQ(pending.reply().type(), QDBusMessage::ReplyMessage)
            << method << ": " << pending.reply().errorMessage().toStdString();
        return pending.reply().arguments();
    };
    // Every item as the host reads it: its id, its label (or "-") and whether it shows.
    struct Items
    {
        QStringList lines;
        QList<int> order;
        QMap<QString, int> ids;
    };
    const auto items = [&] {
        // Asks for the whole tree: from the root item 0, to any depth, with all properties. The
        // layout is the second value of the reply, after the revision.
        const QVariantList reply = call("GetLayout", {0, -1, QStringList()});
        Items read;
        // A std::function because the walk calls itself, which a lambda held in auto cannot do by
        // name. A parent is noted before its children, so the order follows the menu from top to
        // bottom.
        std::function<void(const QDBusArgument &)> walk = [&](const QDBusArgument &argument) {
            int id = 0;
            QVariantMap properties;
            argument.beginStructure();
            argument >> id >> properties;
            // Properties at their default value may be left out of the reply, so a missing visible
            // means shown. Items without a label, the root and the separators, read as "-".
            const QString label = properties.value(QStringLiteral("label"), QStringLiteral("-")).toString();
            const bool visible = properties.value(QStringLiteral("visible"), true).toBool();
            read.lines << QStringLiteral("%1 %2%3").arg(id).arg(label, visible ? QString()
                                                                               : QStringLiteral(" (hidden)"));
            read.order << id;
            // All items without a label share the key "-" and the last one wins, so only labelled
            // items can be looked up here.
            read.ids.insert(label, id);
            argument.beginArray();
            while (!argument.atEnd()) {
                // Each child comes wrapped in a variant and has to be unwrapped before its own
                // structure can be read.
                QDBusVariant child;
                argument >> child;
                walk(qvariant_cast<QDBusArgument>(child.variant()));
            }
            argument.endArray();
            argument.endStructure();
        };
        walk(qvariant_cast<QDBusArgument>(reply.value(1)));
        return read;
    };
    const auto aboutToShow = [&] { return call("AboutToShow", {0}).value(0).toBool(); };
    const auto click = [&](int id) {
        // The wrapped variant and the unsigned 0 are there for their D-Bus types; a plain int for
        // the timestamp would change the call's signature.
        call("Event", {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
        settle();
    };
    // What the host heard: the signals expected, once they came (a loaded machine delivers them
    // late), and whatever else came within a moment after.
    const auto news = [&](qsizetype expected) {
        // The result is ignored on purpose: if a signal is missing, the returned text differs from
        // what the caller expects. Taking the names empties the list, so each call reports only
        // what came since the one before.
        waitUntil([&] { return heard.names.size() >= expected; });
        processEventsFor(std::chrono::milliseconds(100));
        return std::exchange(heard.names, {}).join(u' ').toStdString();
    };

    const Items first = items();
    // Refers into first, whose ids are used for every later click. A label that is not found gives
    // 0, the root's id.
    const QMap<QString, int> &ids = first.ids;
    EXPECT_TRUE(first.lines.contains(QStringLiteral("%1 %2 (hidden)")
                                         .arg(ids[text("menu.stopKeepingAwake")])
                                         .arg(text("menu.stopKeepingAwake"))))
        << "only the manual item that applies shows: " << first.lines.join(u'\n').toStdString();
    EXPECT_FALSE(aboutToShow()) << "nothing changed";
    EXPECT_EQ(news(0), "");

    // A state change: properties, at once; showing the menu then changes nothing more.
    model->keepAwake(std::optional<std::int64_t>());
    // One change of state gives one signal for changed properties and none for a new layout, so a
    // host can keep the items it has read.
    EXPECT_EQ(news(1), "ItemsPropertiesUpdated");
    EXPECT_FALSE(aboutToShow());
    EXPECT_EQ(news(0), "");
    const QString oneHour = QString::fromStdString(ShellStrings::minutesWide(60));
    EXPECT_EQ(items().order, first.order) << "the same items, the same ids";

    // Clicks with the ids of the first layout reach their actions.
    click(ids[text("menu.stopKeepingAwake")]);
    EXPECT_FALSE(model->isManualActive());
    click(ids[oneHour]);
    // Sixty minutes are 3600 s from the clock's present time, which has not moved since the click.
    EXPECT_EQ(model->manual(), ManualMode::until(clock.now() + Seconds{3600.0}));
    // One signal for each of the two clicks, stopping and starting again.
    EXPECT_EQ(news(2), "ItemsPropertiesUpdated ItemsPropertiesUpdated");

    // A timer that ran out with no one told: showing the menu brings it up to date first.
    clock.advance(Seconds{3601.0});
    // The clock is now one second past the end of the hour, and nothing announced it. Showing the
    // menu finds the difference, answers true and sends the update.
    EXPECT_TRUE(aboutToShow());
    EXPECT_EQ(news(1), "ItemsPropertiesUpdated");
    const Items last = items();
    // The first two lines are the root and the heading; the heading's text may differ by now, so
    // the comparison starts after it.
    EXPECT_EQ(last.lines.mid(2), first.lines.mid(2)) << "the durations back, under the header of the moment";
    EXPECT_EQ(last.order, first.order);
}

TEST_F(WindowCoordinatorTest, LauncherActions)
{
    makeCoordinator();
    launch();
    // Ownership moves on, so the fixture's coordinator is null from here and shown() must not be
    // used. runUntil() still works, as it only needs the scheduler.
    ShownWindows windows(std::move(coordinator));
    EXPECT_TRUE(windows.runLauncherAction(QStringLiteral("keep-awake")));
    EXPECT_EQ(model->manual(), ManualMode::indefinitely()) << "a launcher offers no durations";
    EXPECT_TRUE(windows.runLauncherAction(QStringLiteral("stop-keeping-awake")));
    EXPECT_EQ(model->manual(), ManualMode::off());
    EXPECT_TRUE(windows.runLauncherAction(QStringLiteral("settings")));
    settle();
    const ManagedWindow *settings = windows.coordinator().window(Kind::settings);
    EXPECT_TRUE(settings && settings->isVisibleToUser());
    // The launch's own window would come over it and take its keyboard.
    runUntil(3.0);
    // By 3.0 s the launch's window would have been due for 1.5 s. Opening Settings before that
    // took its place.
    EXPECT_EQ(windows.coordinator().window(Kind::welcome), nullptr);
    EXPECT_EQ(windows.coordinator().window(Kind::status), nullptr);
    EXPECT_FALSE(windowDefaults.boolValue("welcomeShown")) << "it comes on the next launch";
    // The same object as before the wait, so Settings was neither closed nor made anew in between.
    EXPECT_EQ(windows.coordinator().window(Kind::settings), settings);
    EXPECT_TRUE(settings && settings->isVisibleToUser());
    // Names must match exactly: "Settings" is refused although "settings" works, and so are an
    // empty name and an action that only the menu offers.
    for (const char *unknown : {"", "Settings", "quit"}) {
        EXPECT_FALSE(AppWindows::isLauncherAction(QString::fromLatin1(unknown))) << unknown;
        EXPECT_FALSE(windows.runLauncherAction(QString::fromLatin1(unknown))) << unknown;
    }
}

} // namespace
} // namespace stayvant::testing

#include "WindowCoordinatorTests.moc"
