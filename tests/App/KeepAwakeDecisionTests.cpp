/*
 * Checks how the model decides whether to keep the machine awake, from agent sessions, external
 * holds, the manual timer, ignore marks and the battery. Signals and holds only change the state;
 * an evaluation then expires what has ended, asks the fake power service for an assertion or
 * releases it, and arms the fake alarm for the next deadline. Some setters, such as keepAwake and
 * setIgnored, evaluate by themselves, which matters wherever a test counts revisions. Time moves
 * through the fixture's clock, so deadlines can be met to the second.
 */
#include "ModelFixture.h"

#include <functional>

using namespace stayvant;
using stayvant::testing::ModelTest;
using stayvant::testing::Notifications;

namespace {

const SessionKey claudeOne{SignalSource::agent(Agent::claude), "one"};

// One row of the decision table. The setup takes the fixture, not a model, because the table is
// built before make() creates the model that the row will use.
struct DecisionCase
{
    const char *name;
    std::function<void(ModelTest &)> setUp;
    bool held;
    bool sleepAllowedByBattery;
    std::string reason; // when held
};

using KeepAwakeDecision = ModelTest;

// Only the reason varies, since that is the part the expected assertion texts are made from.
ExternalHold::Origin editionOrigin(std::string reason)
{
    return ExternalHold::Edition{"detail", "gearshape", std::move(reason)};
}

// A level of nullopt means the charge is unknown. The battery can only veto something, so a row
// needs work of its own before a veto can show.
void onBattery(AppModel &model, std::optional<int> level, BatteryPolicy policy, int threshold)
{
    model.setPowerSource(PowerSourceState{true, level});
    model.setBatteryPolicy(policy);
    model.setBatteryThreshold(threshold);
}

} // namespace

// The wording comes from the highest source present: agent work, then MCP clients, then terminal
// commands, then edition holds. Lower sources still exist but are left out of the text.
TEST_F(KeepAwakeDecision, HoldsOrReleasesWithTheReasonOfTheFirstRuleThatApplies)
{
    const std::string agent = "An AI coding agent is working";
    const std::vector<DecisionCase> cases{
        {"nothing", [](ModelTest &) {}, false, false, ""},
        {"an agent session", [](ModelTest &t) { t.apply(signal(Agent::claude, "one")); }, true, false, agent},
        {"agent work hides holds",
         [](ModelTest &t) {
             t.apply(signal(Agent::cursor, "one"));
             t.addHold("mcp-1", ExternalHold::MCP{}, "Zed", Seconds{600});
         },
         true, false, agent},
        {"MCP clients sorted, same names kept",
         [](ModelTest &t) {
             // Neither this hold's own reason nor the terminal hold below reaches the text. Two
             // clients named Alpha are both listed, unlike terminal commands, where equal names
             // are merged.
             t.addHold("mcp-1", ExternalHold::MCP{}, "Beta", Seconds{600}, "a reason that stays out");
             t.addHold("mcp-2", ExternalHold::MCP{}, "Alpha", Seconds{600});
             t.addHold("mcp-3", ExternalHold::MCP{}, "Alpha", Seconds{600});
             t.addHold("terminal:1", ExternalHold::Terminal{}, "cargo", Seconds{600});
         },
         true, false, "Kept awake at the request of Alpha, Alpha, Beta"},
        {"composed forms sort the names",
         [](ModelTest &t) {
             // Compared byte by byte, the plain e (0x65) would come before f (0x66). Composed, it
             // is U+00E9 and comes after f, yet the text keeps the name as it was given.
             t.addHold("mcp-1", ExternalHold::MCP{}, "e\u0301", Seconds{600}); // sorts as U+00E9
             t.addHold("mcp-2", ExternalHold::MCP{}, "f", Seconds{600});
         },
         true, false, "Kept awake at the request of f, e\u0301"},
        {"terminal commands: unnamed worded, duplicates once, sorted",
         [](ModelTest &t) {
             t.addHold("terminal:1", ExternalHold::Terminal{}, "cargo", Seconds{600});
             t.addHold("terminal:2", ExternalHold::Terminal{}, "cargo", Seconds{600});
             // An empty name is worded as "Terminal command", which sorts first because a capital
             // T precedes a lowercase c.
             t.addHold("terminal:3", ExternalHold::Terminal{}, "", Seconds{600});
             t.addHold("terminal:4", ExternalHold::Terminal{}, "\u00e9", Seconds{600});
             // The same letter as in terminal:4, spelled with a combining accent. The two count as
             // duplicates and the composed spelling is the one shown, so five terminal holds give
             // three names.
             t.addHold("terminal:5", ExternalHold::Terminal{}, "e\u0301", Seconds{600});
             t.addHold("edition:x", editionOrigin("Watching make"), "make", Seconds{600});
         },
         true, false, "Running in a terminal: Terminal command, cargo, \u00e9"},
        {"edition reasons: duplicates once, sorted, joined by semicolons",
         [](ModelTest &t) {
             t.addHold("edition:1", editionOrigin("Watching make"), "make", Seconds{600});
             // Sorting goes by the reason, not by key: "Watching cargo" is placed second but
             // listed first, and the two equal "Watching make" reasons collapse into one.
             t.addHold("edition:2", editionOrigin("Watching cargo"), "cargo", Seconds{600});
             t.addHold("edition:3", editionOrigin("Watching make"), "make", Seconds{600});
         },
         true, false, "Watching cargo; Watching make"},
        {"only the manual timer", [](ModelTest &t) { t.model->setManual(ManualMode::indefinitely()); }, true,
         false, "Keep awake turned on manually"},
        {"only ignored work",
         [](ModelTest &t) {
             t.apply(signal(Agent::claude, "one"));
             t.addHold("mcp-1", ExternalHold::MCP{}, "Zed", Seconds{600});
             // Sessions are marked with a time, from which the mark's own expiry is counted; holds
             // are marked by key alone.
             t.model->setIgnoredSessions({{claudeOne, t.clock.now()}});
             t.model->setIgnoredHolds({"mcp-1"});
         },
         false, false, ""},
        {"battery below the threshold vetoes",
         [](ModelTest &t) {
             t.apply(signal(Agent::claude, "one"));
             // 9 is below 10, so the assertion is withheld although an agent is working, and
             // sleepAllowedByBattery tells this apart from having nothing to do.
             onBattery(*t.model, 9, BatteryPolicy::sleepWhenLow, 10);
         },
         false, true, ""},
        {"battery ignored",
         [](ModelTest &t) {
             t.apply(signal(Agent::claude, "one"));
             onBattery(*t.model, 9, BatteryPolicy::ignoreBattery, 10);
         },
         true, false, agent},
        {"battery exactly at the threshold",
         [](ModelTest &t) {
             t.apply(signal(Agent::claude, "one"));
             // The comparison is strict: a level of 10 with a threshold of 10 still keeps the
             // machine awake.
             onBattery(*t.model, 10, BatteryPolicy::sleepWhenLow, 10);
         },
         true, false, agent},
        {"unknown battery level counts as full",
         [](ModelTest &t) {
             t.apply(signal(Agent::claude, "one"));
             onBattery(*t.model, std::nullopt, BatteryPolicy::sleepWhenLow, 50);
         },
         true, false, agent},
        {"a low battery with nothing wanted allows nothing",
         [](ModelTest &t) { onBattery(*t.model, 5, BatteryPolicy::sleepWhenLow, 10); }, false, false, ""},
    };

    for (const DecisionCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model for each row keeps sessions, holds and battery settings from leaking into
        // the next one.
        make();
        c.setUp(*this);
        model->reevaluate();
        EXPECT_EQ(model->isHoldingAssertion(), c.held);
        // The model's view and the fake's must agree, both on whether an assertion exists and on
        // its identifier.
        EXPECT_EQ(power->id.has_value(), c.held);
        EXPECT_EQ(model->assertionID(), power->id);
        EXPECT_EQ(model->sleepAllowedByBattery(), c.sleepAllowedByBattery);
        if (c.held) {
            EXPECT_EQ(power->reason, c.reason);
        }
    }
}

TEST_F(KeepAwakeDecision, ExpiresWhatEndsAtTheEvaluationInstant)
{
    make();
    // With the clock moved on by 60 s, this hold ends exactly at the evaluation and must go, while
    // the 61 s one must stay.
    addHold("mcp-ends", ExternalHold::MCP{}, "Zed", Seconds{60});
    addHold("mcp-stays", ExternalHold::MCP{}, "Zed", Seconds{61});
    model->setIgnoredHolds({"mcp-ends", "no-such-hold"});
    // One minute, so the manual timer ends at the same instant as the first hold.
    model->keepAwake(std::optional<std::int64_t>(1));
    Notifications manualChanged(*model, &AppModel::manualChanged);

    clock.advance(Seconds{60});
    // Already false before the evaluation, because it is judged against the clock; the stored mode
    // is reset to off only by reevaluate().
    EXPECT_FALSE(model->isManualActive());
    model->reevaluate();

    EXPECT_EQ(model->manual(), ManualMode::off());
    EXPECT_EQ(manualChanged.count, 1);
    EXPECT_EQ(model->externalHolds().size(), 1u);
    EXPECT_TRUE(model->externalHolds().contains("mcp-stays"));
    // Both marks are gone: one belonged to the hold that ended, the other to a key that never had
    // a hold.
    EXPECT_TRUE(model->ignoredHolds().empty());
}

TEST_F(KeepAwakeDecision, PublishesEveryEvaluationAndRealChangesOnly)
{
    make();
    Notifications revision(*model, &AppModel::revisionChanged);
    Notifications tracker(*model, &AppModel::trackerChanged);
    Notifications ignoredHolds(*model, &AppModel::ignoredHoldsChanged);
    Notifications holds(*model, &AppModel::externalHoldsChanged);
    Notifications holding(*model, &AppModel::isHoldingAssertionChanged);
    Notifications id(*model, &AppModel::assertionIDChanged);

    // Nothing changes in these three evaluations, yet revision, tracker and ignoredHolds notify
    // each time, while the holds and the assertion stay silent.
    for (int i = 0; i < 3; ++i)
        model->reevaluate();
    EXPECT_EQ(model->revision(), 3);
    EXPECT_EQ(revision.take(), 3);
    EXPECT_EQ(tracker.take(), 3);
    EXPECT_EQ(ignoredHolds.take(), 3);
    EXPECT_EQ(holds.take(), 0);
    EXPECT_EQ(holding.take(), 0);

    model->keepAwake(std::nullopt);
    model->reevaluate();
    EXPECT_EQ(holding.take(), 1);
    EXPECT_EQ(id.take(), 1);
    // keepAwake evaluates once and reevaluate() again, and each asks the power service. The
    // identifier was announced once, so asking again for the same assertion keeps the existing
    // one.
    EXPECT_EQ(power->holds, 2);

    // The display setting alone changes the assertion's type, so it gets a new identifier.
    const auto before = model->assertionID();
    model->setKeepDisplayOn(true);
    EXPECT_TRUE(power->keepDisplayOn);
    EXPECT_NE(model->assertionID(), before);
    EXPECT_EQ(holding.take(), 0);
    EXPECT_EQ(id.take(), 1);
}

TEST_F(KeepAwakeDecision, ARefusedAssertionReportsWhatIsStillHeld)
{
    make();
    model->keepAwake(std::nullopt);
    const auto held = model->assertionID();
    // Refusing starts after the first assertion is held, so the change of type below fails and the
    // model must go on reporting the old identifier instead of none.
    power->refuse = true;
    model->setKeepDisplayOn(true);
    EXPECT_TRUE(model->isHoldingAssertion());
    EXPECT_EQ(model->assertionID(), held);

    // Releasing still works while new requests are refused.
    model->stopManual();
    EXPECT_FALSE(model->isHoldingAssertion());
}

TEST_F(KeepAwakeDecision, ALostAssertionIsShownAndAskedForAgainOnlyByTheNextEvaluation)
{
    make();
    model->keepAwake(std::nullopt);
    ASSERT_TRUE(model->assertionID());
    const int revision = model->revision();
    const int holds = power->holds;
    Notifications id(*model, &AppModel::assertionIDChanged);

    // The loss reaches the model outside an evaluation: it clears the identifier and notifies, but
    // leaves the revision and the number of requests alone.
    power->lose();
    EXPECT_EQ(model->assertionID(), std::nullopt);
    EXPECT_FALSE(model->isHoldingAssertion());
    EXPECT_EQ(id.take(), 1);
    EXPECT_EQ(model->revision(), revision); // not evaluated, so not retried at once
    EXPECT_EQ(power->holds, holds);

    // The manual mode is still on, so this evaluation wants the machine awake and obtains a new
    // assertion.
    model->reevaluate();
    EXPECT_TRUE(model->assertionID());
    EXPECT_TRUE(model->isHoldingAssertion());
}

TEST_F(KeepAwakeDecision, IgnoredSessionsStayIgnoredWhileActiveAndForTwelveHoursAfter)
{
    make();
    apply(signal(Agent::claude, "one"));
    // Evaluates at once, so the assertion is released without a separate call. The session itself
    // stays in the tracker.
    model->setIgnored(true, claudeOne);
    EXPECT_FALSE(model->isHoldingAssertion());
    EXPECT_FALSE(model->isAgentWorking());

    // Active for a day in all: the mark follows it.
    Notifications ignoredSessions(*model, &AppModel::ignoredSessionsChanged);
    for (int hour = 0; hour < 24; ++hour) {
        clock.advance(Seconds{3600});
        // The signal has to come before the evaluation: an hour is far beyond the session's 300 s
        // idle limit, so evaluating first would end the session instead of re-stamping its mark.
        apply(signal(Agent::claude, "one"));
        model->reevaluate();
    }
    EXPECT_EQ(ignoredSessions.take(), 24); // each re-stamp is published
    EXPECT_EQ(model->ignoredSessions().at(claudeOne), clock.now());
    EXPECT_FALSE(model->isHoldingAssertion());

    // Ended by idling out; the mark stays for 12 hours after it was last seen active.
    clock.advance(Seconds{300});
    model->reevaluate();
    EXPECT_TRUE(model->tracker().sessions().empty());
    EXPECT_TRUE(model->isIgnored(claudeOne));
    EXPECT_EQ(ignoredSessions.take(), 0);

    // Brings the time since the last stamp to 300 + 42,899 = 43,199 s, one second short of 12
    // hours. The next second reaches 43,200 and the mark is dropped, so the limit itself counts as
    // expired.
    clock.advance(Seconds{43'200 - 300 - 1});
    model->reevaluate();
    EXPECT_TRUE(model->isIgnored(claudeOne));
    clock.advance(Seconds{1});
    model->reevaluate();
    EXPECT_FALSE(model->isIgnored(claudeOne));
    EXPECT_EQ(ignoredSessions.take(), 1);

    // With the mark gone, the same session key counts as work again.
    apply(signal(Agent::claude, "one"));
    model->reevaluate();
    EXPECT_TRUE(model->isAgentWorking());
    EXPECT_TRUE(model->isHoldingAssertion());
}

TEST_F(KeepAwakeDecision, IgnoringAndWatchingAgainReevaluatesEachTime)
{
    make();
    apply(signal(Agent::codex, "a"));
    const SessionKey key{SignalSource::agent(Agent::codex), "a"};
    model->setIgnored(true, key);
    EXPECT_FALSE(model->isAwakeWanted());
    model->setIgnored(false, key);
    EXPECT_TRUE(model->isAwakeWanted());
    EXPECT_TRUE(model->isHoldingAssertion());
    // One evaluation for each setIgnored call; applying the signal added none.
    EXPECT_EQ(model->revision(), 2);

    // A hold ignored, run out, and placed again under its key counts again.
    addHold("terminal:7", ExternalHold::Terminal{}, "make", Seconds{10});
    model->setIgnored(true, std::string_view("terminal:7"));
    EXPECT_TRUE(model->isIgnored(std::string_view("terminal:7")));
    clock.advance(Seconds{10});
    // The hold ends here and its mark goes with it, which is why the hold placed next under the
    // same key is not ignored.
    model->reevaluate();
    addHold("terminal:7", ExternalHold::Terminal{}, "make", Seconds{10});
    EXPECT_FALSE(model->isIgnored(std::string_view("terminal:7")));
}

TEST_F(KeepAwakeDecision, ArmsOneWakeUpForTheEarliestDeadline)
{
    struct WakeCase
    {
        const char *name;
        std::function<void(KeepAwakeDecision &)> setUp;
        std::optional<double> delay;
    };
    // A wake-up is set 0.05 s after the earliest deadline, within bounds of 0.1 s and one day. A
    // hold of 0.01 s would give 0.06 and is raised to 0.1; an edition hold waits the full 86,400
    // s.
    const std::vector<WakeCase> cases{
        {"nothing to wait for", [](KeepAwakeDecision &) {}, std::nullopt},
        {"a session's idle end", [](KeepAwakeDecision &t) { t.apply(signal(Agent::claude, "one")); }, 300.05},
        {"the earliest of session, manual and hold",
         [](KeepAwakeDecision &t) {
             // Deadlines at 300, 120 and 200 s: the manual timer is first, giving 120 + 0.05.
             t.apply(signal(Agent::claude, "one"));
             t.model->setManual(ManualMode::until(t.clock.now() + Seconds{120}));
             t.addHold("mcp-1", ExternalHold::MCP{}, "Zed", Seconds{200});
         },
         120.05},
        {"an ignored hold still wakes",
         [](KeepAwakeDecision &t) {
             // Ignoring a hold does not stop it from running out, so it still needs its wake-up.
             t.addHold("mcp-1", ExternalHold::MCP{}, "Zed", Seconds{30});
             t.model->setIgnoredHolds({"mcp-1"});
         },
         30.05},
        {"a deadline closer than the margin",
         [](KeepAwakeDecision &t) { t.addHold("mcp-1", ExternalHold::MCP{}, "Zed", Seconds{0.01}); }, 0.1},
        {"an edition hold: a day at a time",
         [](KeepAwakeDecision &t) { t.model->setEditionHold("p", "make", "", "", "r", t.clock.now()); },
         86'400.0},
    };
    for (const WakeCase &c : cases) {
        SCOPED_TRACE(c.name);
        make();
        // Pretends that a wake-up is already armed, so the row with nothing to wait for proves a
        // cancellation and not just that none was set.
        alarm->armedAt = Seconds{1};
        c.setUp(*this);
        model->reevaluate();
        if (c.delay) {
            // A missing wake-up becomes -1, which fails the comparison instead of reading an empty
            // optional.
            EXPECT_NEAR(alarm->armedDelay().value_or(Seconds{-1}).count(), *c.delay, 1e-6);
        } else {
            EXPECT_FALSE(alarm->armedDelay()); // the earlier one was cancelled
        }
    }
}

TEST_F(KeepAwakeDecision, TheWakeUpEvaluatesWhenTheDeadlineHasPassed)
{
    make();
    addHold("mcp-1", ExternalHold::MCP{}, "Zed", Seconds{60});
    model->reevaluate();
    EXPECT_TRUE(model->isHoldingAssertion());
    const auto revision = model->revision();

    // An evaluation that leaves the deadline where it was leaves the system timer alone; one that
    // moves it replaces the wake-up, never adds one.
    clock.advance(Seconds{1});
    model->reevaluate();
    EXPECT_EQ(alarm->armCount, 1);
    // Placed at 1 s, it ends at 31 s, ahead of the first hold's 60 s, so the wake-up moves
    // forward.
    addHold("mcp-2", ExternalHold::MCP{}, "Zed", Seconds{30});
    model->reevaluate();
    EXPECT_EQ(alarm->armCount, 2);
    EXPECT_NEAR(alarm->armedDelay()->count(), 30.05, 1e-6);
    clock.advance(Seconds{30.1});
    // At 31.1 s the 30 s hold is over and the first one still runs, so this evaluation removes one
    // hold and arms a third time.
    ASSERT_TRUE(alarm->fire());
    EXPECT_EQ(model->externalHolds().size(), 1U);
    EXPECT_EQ(alarm->armCount, 3);

    clock.advance(Seconds{29});
    ASSERT_TRUE(alarm->fire());
    // Two direct evaluations and two from the alarm. At 60.1 s the last hold is gone, so nothing
    // is armed again.
    EXPECT_EQ(model->revision(), revision + 4);
    EXPECT_TRUE(model->externalHolds().empty());
    EXPECT_FALSE(model->isHoldingAssertion());
    EXPECT_FALSE(alarm->armedDelay());
}

TEST_F(KeepAwakeDecision, DistantDeadlinesOnlyReArmUntilTheyAreNear)
{
    make();
    // The wait of 216,000.05 s exceeds the one-day bound, so it is covered in steps.
    model->setManual(ManualMode::until(clock.now() + Seconds{2.5 * 86'400}));
    model->reevaluate();
    const auto revision = model->revision();

    // These two wake-ups each use up a day, from 2.5 to 0.5 days plus the margin, and only arm the
    // next one; the unchanged revision shows that neither evaluates.
    ASSERT_TRUE(alarm->fire());
    ASSERT_TRUE(alarm->fire());
    EXPECT_EQ(model->revision(), revision);
    EXPECT_NEAR(alarm->armedDelay()->count(), 0.5 * 86'400 + 0.05, 1e-6);

    // Now the deadline has passed, so the third wake-up evaluates once and turns the manual mode
    // off.
    clock.advance(Seconds{2.5 * 86'400 + 0.05});
    ASSERT_TRUE(alarm->fire());
    EXPECT_EQ(model->revision(), revision + 1);
    EXPECT_EQ(model->manual(), ManualMode::off());
}
