/*
 * Checks how MenuActivity turns a stream of model changes into snapshots: a change after a quiet
 * second shows in the next event loop turn, and later ones wait until a second has passed since
 * that refresh. A test changes the model, calls runUntil to deliver queued calls and move the fake
 * monotonic clock, then compares the refresh count and the snapshot. The model's wall clock is
 * separate and stands still unless a test moves it. The model has to exist first, through
 * makeActivity or make().
 */
#include "Core/Menu/MenuActivity.h"

#include "tests/App/ModelFixture.h"
#include "tests/support/FakeScheduler.h"

#include <QCoreApplication>

namespace stayvant::testing {
namespace {

class MenuActivityTest : public ModelTest
{
public:
    // The activity over a fresh model; counts its refreshes (each one stores the session list).
    MenuActivity &makeActivity()
    {
        make();
        activity = std::make_unique<MenuActivity>(*model, scheduler);
        // Connected after construction, so the constructor's own snapshot is not counted. The
        // activity is also the context object, which ends the connection with it.
        QObject::connect(activity.get(), &MenuActivity::sessionsChanged, activity.get(), [this] { ++refreshes; });
        return *activity;
    }
    // Lets queued calls run, then moves the monotonic clock to `at` seconds after the start.
    void runUntil(double at)
    {
        // Queued calls run at the old time first, so a delay they ask for is measured from there;
        // the second pass delivers what the timers posted.
        QCoreApplication::sendPostedEvents();
        scheduler.advance(Seconds{start + at} - scheduler.monotonicNow());
        QCoreApplication::sendPostedEvents();
    }
    void TearDown() override
    {
        // The activity goes while the model and the scheduler it was given still exist.
        activity.reset();
        ModelTest::TearDown();
    }

    FakeScheduler scheduler;
    // Declared after the scheduler because it is initialized from it.
    const double start = scheduler.monotonicNow().count();
    std::unique_ptr<MenuActivity> activity;
    int refreshes = 0;
};

TEST_F(MenuActivityTest, BurstOfChangesIsShownAtOnceThenOnceASecondLater)
{
    MenuActivity &menu = makeActivity();
    runUntil(5.0); // a quiet period after the first snapshot

    addHold("mcp-1", ExternalHold::MCP{}, "Editor", Seconds{600});
    runUntil(5.0);
    EXPECT_EQ(refreshes, 1) << "the first change after a quiet second shows in the next turn";
    EXPECT_EQ(menu.holds().size(), 1u);

    runUntil(5.3);
    // Three changes follow within the second that began at 5.0. They share one refresh, due at
    // 6.0, so at 5.99 the snapshot still shows the old state.
    model->setIsHoldingAssertion(true);
    runUntil(5.6);
    addHold("term-1", ExternalHold::Terminal{}, "make", Seconds{600});
    apply(signal(Agent::claude, "s1"));
    runUntil(5.99);
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(menu.isHolding());
    EXPECT_EQ(scheduler.pending(), 1u) << "one delayed refresh at most";

    runUntil(6.0);
    EXPECT_EQ(refreshes, 2);
    EXPECT_TRUE(menu.isHolding());
    EXPECT_EQ(menu.holds().size(), 2u);
    EXPECT_EQ(menu.sessions().size(), 1u);

    runUntil(20.0);
    EXPECT_EQ(refreshes, 2) << "nothing runs while the model is quiet";
    EXPECT_EQ(scheduler.pending(), 0u);
}

TEST_F(MenuActivityTest, OneEvaluationIsOneRefresh)
{
    makeActivity();
    addHold("mcp-1", ExternalHold::MCP{}, "Editor", Seconds{600});
    apply(signal(Agent::codex, "s1"));
    runUntil(5.0);
    // The setup has caused refreshes of its own; counting starts at the evaluation.
    refreshes = 0;

    model->reevaluate(); // emits several of the fields the menu reads
    runUntil(5.0);
    // Goes well past the one-second wait, so a second, delayed refresh would be counted too.
    runUntil(10.0);
    EXPECT_EQ(refreshes, 1);
}

TEST_F(MenuActivityTest, WallClockSetBackDoesNotLengthenTheWait)
{
    makeActivity();
    runUntil(5.0);
    model->setIsHoldingAssertion(true);
    runUntil(5.0);
    // Moves the wall clock alone; the scheduler's monotonic time goes on from 5.0.
    clock.advance(Seconds{-3600.0});
    runUntil(5.3);
    model->setIsHoldingAssertion(false);
    runUntil(5.3);
    ASSERT_FALSE(scheduler.delays().empty());
    // The last refresh was at 5.0 and the change came at 5.3, which leaves 1.0 - 0.3 = 0.7
    // seconds. Measured on the wall clock, the wait would exceed an hour.
    EXPECT_NEAR(scheduler.delays().back().count(), 0.7, 1e-9);
    runUntil(6.0);
    EXPECT_FALSE(activity->isHolding());
}

TEST_F(MenuActivityTest, SnapshotOrdersHoldsAndDerivesTheNames)
{
    make();
    const auto hold = [this](std::string key, ExternalHold::Origin origin, std::string client, double since) {
        AppModel::Holds holds = model->externalHolds();
        holds.insert_or_assign(key, ExternalHold{std::move(origin), std::move(client), std::nullopt,
                                                 clock.now() + Seconds{since}, clock.now() + Seconds{600}});
        model->setExternalHolds(std::move(holds));
    };
    hold("t1", ExternalHold::Terminal{}, "", 3);
    hold("t2", ExternalHold::Terminal{}, "", 1);
    hold("t3", ExternalHold::Terminal{}, "zsh", 2);
    hold("t4", ExternalHold::Terminal{}, "zsh", 2);
    hold("t5", ExternalHold::Terminal{}, "Make", 2);
    hold("e1", ExternalHold::Edition{}, "e\xCC\x81t\xC3\xA9", 0);  // decomposed "été"…
    hold("e2", ExternalHold::Edition{}, "\xC3\xA9t\xC3\xA9", 0);   // …and composed: one name
    hold("e3", ExternalHold::Edition{}, "Xcode", 0);
    hold("e4", ExternalHold::Edition{}, "ignored", 0);
    hold("m1", ExternalHold::MCP{}, "Editor", 4);
    hold("m2", ExternalHold::MCP{}, "Other", 5);
    model->setIgnoredHolds({"e4", "m2"});

    MenuActivity menu(*model, scheduler);
    std::vector<std::string> order;
    for (const auto &[key, value] : menu.holds())
        order.push_back(key);
    // Ordered by start time, then by key where starts are equal, as with t3, t4 and t5. Ignored
    // holds stay in the list.
    EXPECT_EQ(order, (std::vector<std::string>{"e1", "e2", "e3", "e4", "t2", "t3", "t4", "t5", "t1", "m1", "m2"}));
    // The two unnamed holds share one fallback name, and the two zsh holds give one entry.
    EXPECT_EQ(menu.terminalNames(), (std::vector<std::string>{"Make", "Terminal command", "zsh"}));
    ASSERT_EQ(menu.watchedProcessNames().size(), 2u);
    EXPECT_EQ(menu.watchedProcessNames()[0], "Xcode");
    EXPECT_EQ(menu.watchedCount(), 1) << "terminal and edition holds are not counted; m2 is ignored";

    model->setIgnoredHolds({"e4"});
    apply(signal(Agent::cursor, "s1"));
    apply(signal(Agent::cursor, "s2"));
    model->setIgnoredSessions({{SessionKey{SignalSource::agent(Agent::cursor), "s2"}, clock.now()}});
    QCoreApplication::sendPostedEvents();
    // Now m1, m2 and session s1 count; e4 is an edition hold and s2 is ignored.
    EXPECT_EQ(menu.watchedCount(), 3);
}

TEST_F(MenuActivityTest, PendingTasksEndQuietlyWhenTheModelIsGone)
{
    MenuActivity &menu = makeActivity();
    runUntil(5.0);
    model->setIsHoldingAssertion(true);
    runUntil(5.0);
    model->setIsHoldingAssertion(false);
    // The change to false is still queued here, so its call runs after the model has gone.
    model.reset();
    runUntil(5.0);
    runUntil(7.0);
    EXPECT_EQ(refreshes, 1) << "only the refresh before the model went";
    EXPECT_TRUE(menu.isHolding()) << "the snapshot stays as it was";
}

} // namespace
} // namespace stayvant::testing
