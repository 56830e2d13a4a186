/*
 * Drives a real listener through start-up and checks which port it ends on, and when it waits,
 * stands down or gives up instead. A test first fills the stored defaults, portPlan and the list
 * of running copies, then calls make() and model->start(). Most outcomes arrive through the event
 * loop and are awaited with waitForListener. Ports are really bound, while retry delays pass when
 * a test advances the fake scheduler. Copies of the application are ranked by launch date, and
 * child processes play the other copies so that their end can be noticed.
 */
#include "ListenerFixture.h"

#include "Core/Texts/AppLanguage.h"

#include <csignal>

using namespace stayvant;
using stayvant::testing::curl;
using stayvant::testing::freePorts;
using stayvant::testing::HeldPort;
using stayvant::testing::ListenerTest;
using stayvant::testing::Notifications;
using stayvant::testing::processEventsFor;
using stayvant::testing::waitUntil;

namespace {

using ListenerStartupTest = ListenerTest;

// Taken from the model, so that advancing the scheduler by it reaches the first retry whatever its
// length.
constexpr Seconds conflictRetryFirst = AppModel::conflictRetryFirst;

// Another copy of the application: a real process, so its end can be watched.
class OtherCopy
{
public:
    explicit OtherCopy(double launched)
    {
        // Sleeping for ten minutes outlasts a test, so the process ends when quit() is called and
        // not by itself.
        m_process.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        // The process id is 0 until the child has started, so the wait has to come before the
        // record is filled.
        EXPECT_TRUE(m_process.waitForStarted());
        record.pid = pid_t(m_process.processId());
        record.identifier = "stayvant";
        record.launchDate = dateFromSecondsSince1970(launched);
    }
    // Ends the child also when a failed ASSERT leaves the test early.
    ~OtherCopy() { quit(); }

    void quit()
    {
        m_process.kill();
        // Waiting also collects the ended child, so its process id no longer exists when quit()
        // returns. A second call, as from the destructor after an explicit quit(), finds nothing
        // running and does nothing.
        m_process.waitForFinished();
    }

    // A plain snapshot that quit() does not touch. A test has to take it out of running->all
    // itself, or the fake would go on listing the ended copy.
    RunningApplication record;

private:
    QProcess m_process;
};

// The record for the test process. Its launch time uses the same scale as OtherCopy, so self(200)
// is younger than OtherCopy(100) and older than OtherCopy(300).
RunningApplication self(double launched)
{
    RunningApplication application;
    application.pid = ::getpid();
    application.identifier = "stayvant";
    application.launchDate = dateFromSecondsSince1970(launched);
    return application;
}

} // namespace

TEST_F(ListenerStartupTest, FirstPortIsTheInstalledHooksThenTheRememberedThenThePlansFirst)
{
    struct Case
    {
        const char *name;
        bool hooks;
        bool remembered;
    };
    // Each row removes the source that won before it. In the first row all three ports are free
    // and differ, so listening on ports[0] can come from nothing but the hooks.
    for (const Case c :
         {Case{"installed hooks win", true, true}, Case{"remembered, outside the plan", false, true},
          Case{"nothing: the plan's first", false, false}}) {
        SCOPED_TRACE(c.name);
        freshHome();
        const auto ports = freePorts(3); // hooks, remembered, plan
        // make() copies portPlan into the model's services, so the plan has to be set first; a
        // later change would not reach the model.
        portPlan = {ports[2]};
        if (c.remembered)
            defaults.set("listenerPort", std::int64_t(ports[1]));
        make();
        if (c.hooks)
            installHooks(ports[0]);
        const std::uint16_t expected = c.hooks ? ports[0] : c.remembered ? ports[1] : ports[2];

        model->start();
        // start() returns before the port is bound, and the result is delivered once events are
        // processed.
        EXPECT_EQ(model->listener(), ListenerStatus::starting());
        ASSERT_TRUE(waitForListener(ListenerStatus::listening(expected)));
        EXPECT_EQ(model->port(), expected);
        // The port in use is stored whatever its source: in the first row ports[1] is overwritten
        // by ports[0].
        EXPECT_EQ(defaults.object("listenerPort"), DefaultsValue(std::int64_t(expected)));
        EXPECT_EQ(model->integrations().port(), expected);
        EXPECT_EQ(curl(expected, "POST", "/vantorel/v1/claude/Stop").status, 204);
    }
}

TEST_F(ListenerStartupTest, StartUpBringsThePartsToLifeWithoutEvaluating)
{
    // 40 of 100 units of charge reads as level 40. The reading is set before start(), which has to
    // pick it up without waiting for a change.
    powerSupply->reading = PowerSupplyReading{true, {{true, 40.0, 100.0}}};
    portPlan = freePorts(1);
    make();
    model->start();
    EXPECT_EQ(model->powerSource(), (PowerSourceState{true, 40}));
    // A revision of 0 and no call to the power assertion show that start() read the battery
    // without running the decision.
    EXPECT_EQ(model->revision(), 0);
    EXPECT_EQ(power->holds + power->releases, 0);

    // The battery monitor's changes reach the decision.
    model->keepAwake(std::nullopt);
    ASSERT_TRUE(model->isHoldingAssertion());
    // Level 5 is below the default threshold of 10, so even a manual hold without an end gives
    // way.
    powerSupply->change(PowerSupplyReading{true, {{true, 5.0, 100.0}}});
    EXPECT_EQ(model->powerSource(), (PowerSourceState{true, 5}));
    EXPECT_FALSE(model->isHoldingAssertion());
    EXPECT_TRUE(model->sleepAllowedByBattery());
}

TEST_F(ListenerStartupTest, PortsTakenByOtherProgramsAreLeftThroughThePlan)
{
    // The remembered port lies outside the plan; after it the plan is walked in order.
    HeldPort remembered, first, second;
    // Tried in order are the remembered port, first.port, second.port and free[0]. The first three
    // are held, so the fourth attempt listens and free[1] is never needed.
    const auto free = freePorts(2);
    portPlan = {first.port, second.port, free[0], free[1]};
    defaults.set("listenerPort", std::int64_t(remembered.port));
    make();
    model->start();
    ASSERT_TRUE(waitForListener(ListenerStatus::listening(free[0])));
    // The stored port now names free[0], so the next launch does not begin with the taken one.
    EXPECT_EQ(defaults.object("listenerPort"), DefaultsValue(std::int64_t(free[0])));

    // Not in a conflict: asking to move does nothing.
    model->moveToAnotherPort();
    EXPECT_EQ(model->listener(), ListenerStatus::listening(free[0]));
    EXPECT_FALSE(model->integrations().pendingPortMove());
}

TEST_F(ListenerStartupTest, EveryPortTakenEndsInTheFailureText)
{
    std::vector<std::unique_ptr<HeldPort>> held;
    // Six held ports make up the whole plan. Nothing is remembered and no hooks are installed, so
    // no port outside the plan is tried.
    for (int i = 0; i < 6; ++i) {
        held.push_back(std::make_unique<HeldPort>());
        portPlan.push_back(held.back()->port);
    }
    // The failure carries finished text, so the language has to be chosen before the listener
    // fails. TearDown resets the selection.
    AppLanguage::select("de");
    make();
    model->start();
    ASSERT_TRUE(
        waitForListener(ListenerStatus::failed("Keiner der Ports, die Stayvant nutzen kann, ist frei.")));
    EXPECT_EQ(model->port(), std::nullopt);

    // A failure is not a conflict, so there is no move to make and the state stays as it is.
    model->moveToAnotherPort();
    EXPECT_FALSE(model->integrations().pendingPortMove());
    EXPECT_TRUE(std::holds_alternative<ListenerStatus::Failed>(model->listener().value));
}

TEST_F(ListenerStartupTest, APortTheHooksOrTheShellFunctionPostToIsAConflictNotAMove)
{
    struct Case
    {
        const char *name;
        bool hooks;
        bool terminalEnabled;
        std::optional<bool> conflictOfHooks; // none: the listener moves on
    };
    // The flag of the conflict says whether hooks are the reason, and hooks win when both apply.
    // In the last row the stored terminal port equals the taken one but terminal commands are off,
    // so nothing posts there and the listener may move on.
    for (const Case c : {Case{"hooks", true, false, true}, Case{"shell function", false, true, false},
                         Case{"both: the hooks'", true, true, true},
                         Case{"shell function with terminal commands off", false, false, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        freshHome();
        HeldPort taken;
        const auto free = freePorts(2);
        portPlan = {free[0], free[1]};
        // The remembered port makes the listener try the taken port first in the rows without
        // hooks. terminal.port is what makes it a conflict there.
        defaults.set("listenerPort", std::int64_t(taken.port));
        defaults.set("terminalEnabled", c.terminalEnabled);
        defaults.set("terminal.port", std::int64_t(taken.port));
        make();
        if (c.hooks)
            installHooks(taken.port);
        model->start();
        if (!c.conflictOfHooks) {
            EXPECT_TRUE(waitForListener(ListenerStatus::listening(free[0])));
            continue;
        }
        ASSERT_TRUE(waitForListener(ListenerStatus::portConflict(taken.port, *c.conflictOfHooks)));
        EXPECT_EQ(model->port(), std::nullopt);

        // The user moves: the next untried port, and the hooks follow once it listens.
        model->moveToAnotherPort();
        // The move stays pending until the new port listens, so the hooks are not rewritten to a
        // port that might still turn out to be taken.
        EXPECT_TRUE(model->integrations().pendingPortMove());
        ASSERT_TRUE(waitForListener(ListenerStatus::listening(free[0])));
        EXPECT_FALSE(model->integrations().pendingPortMove());
        if (c.hooks) {
            EXPECT_EQ(model->integrations().installedPort(), free[0]);
        }
    }
}

TEST_F(ListenerStartupTest, AConflictPortIsTriedAgainUntilItIsFreeAndNoHookCountsAsConnectedMeanwhile)
{
    auto holder = std::make_unique<HeldPort>();
    const std::uint16_t taken = holder->port;
    portPlan = freePorts(1);
    make();
    // Installed for the port that is held, which turns the failed bind into a conflict although
    // the plan has a free port.
    installHooks(taken);
    model->integrations().setPort(std::nullopt); // as at launch
    clock.advance(Seconds{60.0});
    // A signal recorded a minute after the hooks were installed makes the status connected, so the
    // later change to needsRepair can come from nothing but the conflict.
    model->preferences().setLastSignal(Agent::claude, clock.now());
    model->integrations().refresh();
    ASSERT_EQ(model->integrations().status(Agent::claude), IntegrationStatus::connected(clock.now()));

    Notifications listenerChanges(*model, &AppModel::listenerChanged);
    model->start();
    ASSERT_TRUE(waitForListener(ListenerStatus::portConflict(taken, true)));
    // The hooks post to a port nobody of ours listens on: not current, whatever was heard before.
    EXPECT_EQ(model->integrations().status(Agent::claude), IntegrationStatus::needsRepair());
    // Discards the changes reported up to the conflict, so the count after the loop covers the
    // retries alone.
    listenerChanges.take();

    // Tried again after a few seconds, backing off to a minute; the conflict stays shown meanwhile.
    for (const double delay : {5.0, 10.0, 20.0, 40.0, 60.0, 60.0}) {
        ASSERT_EQ(scheduler.delays().back(), Seconds{delay});
        // A retry really binds and fails a little later. Waiting for one more requested delay
        // shows that the attempt has ended before the next delay is passed; without it the loop
        // could read the old value.
        const std::size_t asked = scheduler.delays().size();
        scheduler.advance(Seconds{delay});
        ASSERT_TRUE(waitUntil([&] { return scheduler.delays().size() == asked + 1; }));
    }
    EXPECT_EQ(listenerChanges.take(), 0);
    EXPECT_EQ(model->listener(), ListenerStatus::portConflict(taken, true));

    // The other program lets the port go: the next try listens, and all goes on as after a start.
    holder.reset();
    // The last failed try in the loop asked for another 60 s, so this advance reaches exactly the
    // next attempt.
    scheduler.advance(Seconds{60.0});
    ASSERT_TRUE(waitForListener(ListenerStatus::listening(taken)));
    EXPECT_EQ(model->integrations().port(), taken);
    // The scheduler moves apart from the clock, so the signal recorded before the conflict still
    // carries the current time and counts again once the port is ours.
    EXPECT_EQ(model->integrations().status(Agent::claude), IntegrationStatus::connected(clock.now()));
    EXPECT_EQ(defaults.object("listenerPort"), DefaultsValue(std::int64_t(taken)));
    EXPECT_EQ(curl(taken, "POST", "/vantorel/v1/claude/Stop").status, 204);
    EXPECT_EQ(scheduler.pending(), 0u) << "no wake-up outside a conflict";
}

TEST_F(ListenerStartupTest, AConflictIsNoLongerTriedAfterQuitAMoveOrAnOlderCopy)
{
    enum class Leaving { quit, move, olderCopy };
    for (const Leaving leaving : {Leaving::quit, Leaving::move, Leaving::olderCopy}) {
        SCOPED_TRACE(int(leaving));
        freshHome();
        auto holder = std::make_unique<HeldPort>();
        const std::uint16_t taken = holder->port;
        portPlan = freePorts(1);
        defaults.set("listenerPort", std::int64_t(taken));
        defaults.set("terminalEnabled", true);
        // The terminal function makes this a conflict, so no hooks have to be installed and the
        // flag is false.
        defaults.set("terminal.port", std::int64_t(taken));
        running->self = self(200);
        running->all = {running->self};
        make();
        model->start();
        ASSERT_TRUE(waitForListener(ListenerStatus::portConflict(taken, false)));

        // Runs in every round but is listed in running->all for the olderCopy round alone, so the
        // others do not stand down for it.
        OtherCopy older(100);
        ListenerStatus expected = ListenerStatus::portConflict(taken, false);
        // Shutting down leaves the shown state alone, so the expected value is still the conflict
        // and the wait below ends at once.
        if (leaving == Leaving::quit) {
            model->shutdown();
        } else if (leaving == Leaving::move) {
            model->moveToAnotherPort();
            expected = ListenerStatus::listening(portPlan[0]);
        } else {
            // Found by the next try, which stands down for it.
            running->all = {older.record, running->self};
            scheduler.advance(conflictRetryFirst);
            expected = ListenerStatus::anotherInstanceRunning();
        }
        ASSERT_TRUE(waitForListener(expected));

        // With the port free, a retry left over from the conflict would succeed and show up as a
        // listening state.
        holder.reset();
        // Ten minutes is far beyond the longest delay of 60 s, and the events processed afterwards
        // give a bind time to report.
        scheduler.advance(Seconds{600.0});
        processEventsFor(std::chrono::milliseconds(200));
        EXPECT_EQ(model->listener(), expected);
        EXPECT_EQ(scheduler.pending(), 0u);
        // Status 0 means that nobody answered on the freed port. After a move the check on the
        // listener state already tells that the model stayed on the new port.
        if (leaving != Leaving::move) {
            EXPECT_EQ(curl(taken, "POST", "/vantorel/v1/claude/Stop").status, 0);
        }
        running->all = {running->self};
    }
}

TEST_F(ListenerStartupTest, AnOlderCopyKeepsThisOneIdleUntilItQuits)
{
    OtherCopy older(100);
    running->self = self(200);
    running->all = {older.record, running->self};
    portPlan = freePorts(1);
    make();
    model->start();
    // The look for an older copy happens inside start(), so this state is there at once, without
    // processing events.
    EXPECT_EQ(model->listener(), ListenerStatus::anotherInstanceRunning());
    EXPECT_EQ(alertsShown, 0) << "the alert comes from a later task";
    QCoreApplication::processEvents();
    EXPECT_EQ(alertsShown, 1);

    // A later port-in-use report that finds the copy again does not warn again.
    model->listenerStateChanged(LocalServer::State::portInUse(portPlan[0]));
    QCoreApplication::processEvents();
    EXPECT_EQ(alertsShown, 1);
    EXPECT_EQ(model->port(), std::nullopt);
    // Nothing was bound, so no port may be remembered.
    EXPECT_EQ(defaults.object("listenerPort"), std::nullopt);

    // The list has to change before the process ends: its end makes the model look again, and a
    // copy still listed would keep it idle.
    running->all = {running->self};
    older.quit();
    ASSERT_TRUE(waitForListener(ListenerStatus::listening(portPlan[0])));
    EXPECT_EQ(alertsShown, 1);
}

TEST_F(ListenerStartupTest, AnOlderCopyGoneRightAfterTheLookIsNotWaitedFor)
{
    // Just after the look that finds the older copy, it ends, or its process id goes to a program
    // that is not a copy.
    for (const bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "the copy ends" : "the process is no copy any more");
        freshHome();
        alertsShown = 0;
        OtherCopy older(100);
        running->self = self(200);
        running->all = {older.record, running->self};
        bool looked = false;
        // The fake runs this after copying its list. The model therefore receives the older copy
        // from its first look, while the next look no longer finds it.
        running->afterLook = [&] {
            // Marks the first look as done before anything else, so later looks change nothing.
            if (std::exchange(looked, true))
                return;
            running->all = {running->self};
            // quit() returns after the process is gone, so a watch on its end would start too
            // late. In the other round the process lives on, and waiting for its end would leave
            // the model idle.
            if (ends)
                older.quit();
        };
        portPlan = freePorts(1);
        make();
        model->start();
        EXPECT_TRUE(waitForListener(ListenerStatus::listening(portPlan[0])));
        QCoreApplication::processEvents();
        EXPECT_EQ(alertsShown, 0);
        // The function refers to variables of this round, while the fake outlives them, so it has
        // to be removed before they go.
        running->afterLook = nullptr;
    }
}

TEST_F(ListenerStartupTest, APortInUseStandsDownOnlyForAnOlderCopy)
{
    for (const bool olderCopy : {true, false}) {
        SCOPED_TRACE(olderCopy ? "older copy" : "younger copy");
        freshHome();
        alertsShown = 0;
        // Launched at 100 the other copy is older than this one at 200; launched at 300 it is
        // younger and must not stop this one from moving on.
        OtherCopy other(olderCopy ? 100 : 300);
        running->self = self(200);
        running->all = {running->self};
        HeldPort taken;
        const auto free = freePorts(1);
        // The taken port comes first, so a report of a port in use is certain and leads to the
        // second look.
        portPlan = {taken.port, free[0]};
        make();
        model->start();
        // The other copy shows up only after the guard at start-up looked.
        running->all = {other.record, running->self};
        if (olderCopy) {
            ASSERT_TRUE(waitForListener(ListenerStatus::anotherInstanceRunning()));
            // The alert is shown from a later task, so it may come after the state has changed.
            EXPECT_TRUE(waitUntil([&] { return alertsShown == 1; }));
        } else {
            ASSERT_TRUE(waitForListener(ListenerStatus::listening(free[0])));
            EXPECT_EQ(alertsShown, 0);
        }
    }
}

TEST_F(ListenerStartupTest, WhenTheListeningCopyQuitsOnlyTheOldestIdleCopyTakesOver)
{
    // Launch order: the listening copy, then this one and another idle copy in either order.
    for (const bool thisIsOlder : {true, false}) {
        SCOPED_TRACE(thisIsOlder ? "this copy is the older idle one" : "this copy is the younger idle one");
        freshHome();
        OtherCopy listening(100);
        // The launch times are 100 for the listening copy and 200 and 300 for the idle ones,
        // swapped between the rounds.
        OtherCopy idle(thisIsOlder ? 300 : 200);
        running->self = self(thisIsOlder ? 200 : 300);
        running->all = {listening.record, idle.record, running->self};
        portPlan = freePorts(1);
        make();
        model->start();
        ASSERT_EQ(model->listener(), ListenerStatus::anotherInstanceRunning());

        running->all = {idle.record, running->self};
        listening.quit();
        // When the listening copy ends, this copy looks again. At 200 it is the oldest left and
        // listens; at 300 it finds the copy from 200 and starts waiting for that one instead.
        if (thisIsOlder) {
            ASSERT_TRUE(waitForListener(ListenerStatus::listening(portPlan[0])));
        } else {
            // The older idle copy takes over; this one waits for that one.
            ASSERT_FALSE(
                waitUntil([&] { return model->listener() != ListenerStatus::anotherInstanceRunning(); },
                          std::chrono::milliseconds(300)));
            running->all = {running->self};
            idle.quit();
            ASSERT_TRUE(waitForListener(ListenerStatus::listening(portPlan[0])));
        }
    }
}

TEST_F(ListenerStartupTest, AfterShutdownNothingTakesTheAssertionAgain)
{
    portPlan = freePorts(1);
    make();
    model->start();
    ASSERT_TRUE(waitForListener(ListenerStatus::listening(portPlan[0])));
    model->keepAwake(std::int64_t(30));
    ASSERT_TRUE(model->isHoldingAssertion());
    const auto lastID = model->assertionID();
    ASSERT_TRUE(alarm->armedAt);

    model->shutdown();
    EXPECT_FALSE(model->isHoldingAssertion());
    EXPECT_FALSE(power->id);
    // The model keeps the last identifier after the release, while the fake has already dropped
    // its own.
    EXPECT_EQ(model->assertionID(), lastID);
    EXPECT_TRUE(waitUntil([&] { return curl(portPlan[0], "POST", "/vantorel/v1/claude/Stop").status == 0; }));

    // The wake-up, the battery handler, and late requests of every kind.
    const qint64 revision = model->revision();
    const int holds = power->holds;
    // The alarm was armed for the 30-minute hold, and its handler may still run after shutdown.
    alarm->fire();
    powerSupply->change(PowerSupplyReading{false, {{true, 90.0, 100.0}}});
    model->receive(
        Signal{SignalSource::agent(Agent::claude), SignalKind::promptSubmitted, "late", std::nullopt},
        Agent::claude);
    model->keepAwake(std::nullopt);
    model->keepAwake(MCPClient{"late-session", "client"}, 10, std::nullopt);
    model->setTerminalEnabled(true);
    model->handleTerminal(TerminalRequest{TerminalRequest::Action::hold, "1-1", "make"}, portPlan[0]);
    // The fake counts every call to hold(), even a repeated or refused one, so an equal count
    // means that none was made.
    EXPECT_EQ(power->holds, holds);
    EXPECT_FALSE(power->id);
    EXPECT_FALSE(model->isHoldingAssertion());
    EXPECT_EQ(model->revision(), revision);
}
