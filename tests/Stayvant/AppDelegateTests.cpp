/*
 * Exercises the application delegate's launch, reopen, dock menu and termination paths, then the
 * dock menu itself, launcher actions and the direct edition. Delegate tests pass in a recording
 * edition and two factories, so the log of calls and the count of models made show what ran and in
 * which order. The factory also hands the fixture a pointer to the fake power assertion, whose id
 * tells whether sleep is being blocked. Menu tests work on a coordinator directly: they find items
 * by their English titles, trigger them, and then read the model's manual mode and the assertion.
 */
#include "Core/Menu/WindowCoordinator.h"
#include "DirectFeatures/DirectEdition.h"
#include "Stayvant/AppDelegate.h"
#include "Stayvant/ShownWindows.h"
#include "tests/App/ListenerFixture.h"
#include "tests/App/ModelFixture.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using namespace stayvant;
using stayvant::testing::FakeClock;
using stayvant::testing::FakeLoginItem;
using stayvant::testing::FakePowerAssertion;
using stayvant::testing::FakeRunningApplications;
using stayvant::testing::MinimalEdition;

namespace {

// Records what the delegate asks of the edition, and what existed at that moment.
class RecordingEdition : public MinimalEdition
{
public:
    bool relaunchesElsewhere() override
    {
        // Logged before answering, so the question shows up in the list even when the answer stops
        // the launch.
        calls.push_back("relaunchesElsewhere");
        return relaunches;
    }
    void start(AppModel &model) override
    {
        calls.push_back("start");
        startedWith = &model;
    }
    void stop() override { calls.push_back("stop"); }

    // Set this before launching: the delegate asks during applicationDidFinishLaunching.
    bool relaunches = false;
    std::vector<std::string> calls;
    // Stays null until start runs; compared by address with the delegate's model to show that both
    // use the same object.
    AppModel *startedWith = nullptr;
};

// The delegate over a recording edition and a model built on fakes.
class DelegateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppLanguage::select("en");
        // Started models listen on a port free a moment ago, not on the default one.
        defaults.set("listenerPort", std::int64_t(stayvant::testing::freePorts(1).at(0)));
    }
    void TearDown() override { AppLanguage::select(std::nullopt); }

    // The returned lambda captures the fixture, so it must not be called after the fixture is
    // gone. Each call counts one model and points power at that model's assertion.
    AppDelegate::ModelFactory factory()
    {
        return [this](std::shared_ptr<EditionFeatures> given, UserDefaults &store) {
            ++modelsMade;
            auto powerObject = std::make_unique<FakePowerAssertion>();
            // The raw pointer is taken before ownership moves into the model, because powerObject
            // is null after the move.
            power = powerObject.get();
            AppModelServices services;
            services.runningApplications = std::make_shared<FakeRunningApplications>();
            services.loginItem = std::make_shared<FakeLoginItem>();
            services.wakeAlarm = std::make_unique<FakeWakeAlarm>();
            services.powerSupply = std::make_shared<FakePowerSupply>();
            services.presentAnotherInstanceAlert = [] {};
            services.home = "/nonexistent-home";
            return std::make_unique<AppModel>(std::move(given), Preferences(store, clock.clock()),
                                              std::move(powerObject), clock.clock(), std::move(services));
        };
    }

    // The module's windows, its coordinator injected.
    AppDelegate::WindowsFactory shownWindows()
    {
        return [](AppModel &model, UserDefaults &store) {
            return std::make_unique<ShownWindows>(std::make_unique<WindowCoordinator>(model, store));
        };
    }

    FakeClock clock;
    InMemoryUserDefaults defaults;
    std::shared_ptr<RecordingEdition> edition = std::make_shared<RecordingEdition>();
    // Not owned: null until the factory has run, and valid only as long as the model that owns the
    // assertion.
    FakePowerAssertion *power = nullptr;
    int modelsMade = 0;
};

// Comparing the whole call list checks the order and also that nothing extra was called. The model
// is made once and shared by the edition, the windows and the delegate.
TEST_F(DelegateTest, LaunchStartsModelThenEditionThenWindowsAndTerminationStopsThemOnce)
{
    AppDelegate delegate(edition, defaults, factory(), shownWindows());
    EXPECT_FALSE(delegate.hasModel());

    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(delegate.started());
    EXPECT_EQ(edition->calls, (std::vector<std::string>{"relaunchesElsewhere", "start"}));
    EXPECT_EQ(edition->startedWith, &delegate.model());
    EXPECT_TRUE(delegate.hasWindows());
    EXPECT_EQ(&delegate.windows().model(), &delegate.model());
    EXPECT_EQ(modelsMade, 1);

    EXPECT_FALSE(delegate.applicationShouldHandleReopen());
    EXPECT_FALSE(delegate.applicationShouldTerminateAfterLastWindowClosed());

    // Something must be held before terminating, otherwise the checks for a cleared id below would
    // pass without any release having happened.
    delegate.model().keepAwake(std::optional<std::int64_t>());
    ASSERT_TRUE(power->id);
    delegate.applicationWillTerminate();
    EXPECT_FALSE(power->id);
    EXPECT_FALSE(delegate.model().isHoldingAssertion());
    // A second termination must add no further "stop" and make no new model, which the two checks
    // after it confirm.
    delegate.applicationWillTerminate();
    EXPECT_EQ(edition->calls, (std::vector<std::string>{"relaunchesElsewhere", "start", "stop"}));
    EXPECT_EQ(modelsMade, 1);
}

TEST_F(DelegateTest, AnEditionThatRelaunchesElsewhereHoldsEverythingBack)
{
    edition->relaunches = true;
    AppDelegate delegate(edition, defaults, factory(), shownWindows());
    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(delegate.started());
    EXPECT_FALSE(delegate.hasModel());
    EXPECT_FALSE(delegate.hasWindows());

    // Reached anyway before the process quits: made on first use, but not started.
    std::unique_ptr<QMenu> menu = delegate.applicationDockMenu();
    // Asking for the menu ran both factories, so from here a model and windows exist although the
    // delegate never started. This also sets power, which the last check of the test dereferences.
    EXPECT_TRUE(menu);
    EXPECT_TRUE(delegate.hasWindows());
    delegate.applicationWillTerminate();
    // The edition was never started, so terminating must not stop it either.
    EXPECT_EQ(edition->calls, std::vector<std::string>{"relaunchesElsewhere"});
    EXPECT_EQ(power->releases, 0);
}

TEST_F(DelegateTest, HeadlessWindowsRunTheKeepAwakeActionsAndShowNothing)
{
    AppDelegate delegate(edition, defaults, factory(), AppDelegate::headlessWindows());
    delegate.applicationDidFinishLaunching();
    AppWindows &windows = delegate.windows();
    EXPECT_EQ(&windows.model(), &delegate.model());
    EXPECT_FALSE(delegate.applicationDockMenu());
    EXPECT_FALSE(delegate.applicationShouldHandleReopen());

    // The rows run in order on one model, so each expected mode builds on the row before. "quit"
    // is unknown and leaves the indefinite hold from "keep-awake" in place; the empty action comes
    // after the stop and leaves the mode off. Reordering the rows means recomputing the last
    // column.
    const struct
    {
        const char *action;
        bool known;
        ManualMode after;
    } cases[] = {
        {"keep-awake", true, ManualMode::indefinitely()},
        {"settings", true, ManualMode::indefinitely()}, // accepted, shows nothing
        {"quit", false, ManualMode::indefinitely()},
        {"stop-keeping-awake", true, ManualMode::off()},
        {"", false, ManualMode::off()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AppWindows::isLauncherAction(QString::fromLatin1(c.action)), c.known) << c.action;
        EXPECT_EQ(windows.runLauncherAction(QString::fromLatin1(c.action)), c.known) << c.action;
        EXPECT_EQ(delegate.model().manual(), c.after) << c.action;
        // The assertion must follow the mode at once: an id exists exactly when the mode is not
        // off.
        EXPECT_EQ(bool(power->id), c.after != ManualMode::off()) << c.action;
    }
    delegate.applicationWillTerminate();
    EXPECT_FALSE(power->id);
}

TEST(AppWindows, OnlyTheAutostartMarkerMeansALaunchAtLogin)
{
    const QString program = QStringLiteral("/usr/bin/Stayvant");
    const QString marker = QStringLiteral("--launched-at-login");
    EXPECT_TRUE(AppWindows::launchedAsLoginItem({program, marker}));
    EXPECT_FALSE(AppWindows::launchedAsLoginItem({program}));
    // A marker standing first is in the program's place, not among its arguments, so it does not
    // count.
    EXPECT_FALSE(AppWindows::launchedAsLoginItem({marker}));
    EXPECT_FALSE(AppWindows::launchedAsLoginItem({program, QStringLiteral("--launched-at-login=1")}));
}

class DockMenuTest : public stayvant::testing::ModelTest
{
protected:
    // What the menu shows: its visible items.
    static std::vector<QString> titles(const QMenu &menu)
    {
        // Hidden actions are skipped and separators become "-", so one comparison covers wording,
        // order and grouping.
        std::vector<QString> list;
        for (QAction *action : menu.actions()) {
            if (action->isVisible())
                list.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        return list;
    }
    // Searches one level only, hidden items included, and gives the first match or null. Items in
    // a submenu need a second call on that submenu, and callers dereference the result directly,
    // so the title must exist.
    static QAction *find(const QMenu &menu, const QString &title)
    {
        for (QAction *action : menu.actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }
};

TEST_F(DockMenuTest, OffersDurationsWhileNoTimerRunsAndStopWhileOneDoes)
{
    AppModel &m = make();
    WindowCoordinator windows(m, defaults);

    std::unique_ptr<QMenu> menu = windows.dockMenu();
    EXPECT_EQ(titles(*menu), (std::vector<QString>{QStringLiteral("Sleep is allowed"), QStringLiteral("-"),
                                                   QStringLiteral("Keep Awake"), QStringLiteral("-"),
                                                   QStringLiteral("Settings…")}));
    // The first item is a status line, not something to click.
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    QMenu *durations = find(*menu, QStringLiteral("Keep Awake"))->menu();
    ASSERT_TRUE(durations);
    EXPECT_EQ(titles(*durations),
              (std::vector<QString>{QStringLiteral("30 minutes"), QStringLiteral("1 hour"),
                                    QStringLiteral("2 hours"), QStringLiteral("4 hours"), QStringLiteral("-"),
                                    QStringLiteral("Until I turn it off"), QStringLiteral("Custom…")}));

    find(*durations, QStringLiteral("2 hours"))->trigger();
    // Two hours are 7200 seconds, and the exact comparison works because the fake clock has not
    // been advanced since the trigger.
    EXPECT_EQ(m.manual(), ManualMode::until(clock.now() + Seconds{7200.0}));
    EXPECT_TRUE(power->id); // evaluated at once

    // Built afresh: the header and the items follow the state of the moment.
    menu = windows.dockMenu();
    EXPECT_EQ(titles(*menu), (std::vector<QString>{QStringLiteral("Keeping your computer awake"),
                                                   QStringLiteral("-"), QStringLiteral("Stop Keeping Awake"),
                                                   QStringLiteral("-"), QStringLiteral("Settings…")}));
    find(*menu, QStringLiteral("Stop Keeping Awake"))->trigger();
    EXPECT_EQ(m.manual(), ManualMode::off());
    EXPECT_FALSE(power->id);

    // Once the timer has run out, the durations come back.
    m.keepAwake(std::optional<std::int64_t>(30));
    // Thirty minutes are 1800 seconds, so this lands one second past the end.
    clock.advance(Seconds{1801.0});
    // Index 2 follows the header and a separator; while a hold runs, the same place shows "Stop
    // Keeping Awake".
    EXPECT_EQ(titles(*windows.dockMenu())[2], QStringLiteral("Keep Awake"));

    menu = windows.dockMenu();
    find(*find(*menu, QStringLiteral("Keep Awake"))->menu(), QStringLiteral("Until I turn it off"))
        ->trigger();
    EXPECT_TRUE(m.manual().isIndefinitely());
}

TEST_F(DockMenuTest, ItemsDoNothingOnceTheCoordinatorIsGone)
{
    AppModel &m = make();
    auto windows = std::make_unique<WindowCoordinator>(m, defaults);
    std::unique_ptr<QMenu> menu = windows->dockMenu();
    // The caller owns the menu, so it outlives the coordinator that built it. The trigger below
    // must then be harmless, and since the model is still alive, an action that got through would
    // show in its mode.
    windows.reset();
    find(*find(*menu, QStringLiteral("Keep Awake"))->menu(), QStringLiteral("30 minutes"))->trigger();
    EXPECT_EQ(m.manual(), ManualMode::off());
}

TEST(DirectEdition, GrantsEveryFolderAndNeverMoves)
{
    DirectEdition edition;
    EXPECT_FALSE(edition.relaunchesElsewhere());
    std::unique_ptr<FolderAccess> access = edition.makeFolderAccess();
    ASSERT_TRUE(access);
    EXPECT_FALSE(access->needsSystemGrant());
    // No access was requested for this path beforehand, so the answer does not depend on an
    // earlier grant.
    EXPECT_TRUE(access->hasAccess("/any/folder"));
}

} // namespace
