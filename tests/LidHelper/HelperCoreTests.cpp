/*
 * Drives HelperCore through leases, refusals, idle time and client counts, with a hand-moved clock
 * and fakes for the sleep switch and the safety probe. Acquiring a lease disables sleep through
 * the switch, and ending the lease by any route tested here restores it. The recorded list of
 * switch calls is therefore the main evidence, next to the answers and tick outcomes. Time passes
 * only when a test changes the clock, and an expired lease is ended by calling tick.
 */
#include "VantorelLidHelper/HelperCore.h"
#include "VantorelLidHelper/SafetyProbe.h"
#include "VantorelLidHelper/SleepSwitch.h"

#include <gtest/gtest.h>

#include <limits>

using namespace stayvant;
using namespace std::chrono_literals;
using Call = FakeSleepSwitch::Call;
using Refusal = LidHelper::Refusal;
using Answer = HelperCore::AcquireAnswer;
using Outcome = HelperCore::TickOutcome;

namespace {

struct HelperCoreTest : ::testing::Test
{
    // The clock that core reads. Tests add to it to let time pass.
    std::chrono::nanoseconds now = 1000s;
    FakeSleepSwitch sleepSwitch;
    FakeSafetyProbe safety;
    // Declared last because members are built in order, and the constructor already calls restore
    // on sleepSwitch, which must exist by then.
    HelperCore core{[this] { return now; }, sleepSwitch, safety};

    // Drops the restore call made by the constructor, so that tests see only the calls they cause.
    void SetUp() override { sleepSwitch.calls.clear(); }
};

TEST(HelperCoreLease, IsClampedToTenThroughOneHundredTwentySeconds)
{
    // The extremes of int64 show that the clamp happens on the number asked for, without overflow.
    const std::vector<std::pair<std::int64_t, std::chrono::seconds>> cases{
        {5, 10s}, {500, 120s}, {0, 10s}, {-1, 10s}, {std::numeric_limits<std::int64_t>::min(), 10s},
        {std::numeric_limits<std::int64_t>::max(), 120s}, {60, 60s}, {10, 10s}, {120, 120s}};
    for (const auto &[asked, expected] : cases)
        EXPECT_EQ(HelperCore::clampedLease(asked), expected) << asked;
}

TEST(HelperCoreStart, RestoresWhatAnEarlierRunLeft)
{
    FakeSleepSwitch sleepSwitch;
    FakeSafetyProbe safety;
    HelperCore core([] { return 0ns; }, sleepSwitch, safety);
    EXPECT_EQ(sleepSwitch.calls, std::vector{Call::restore});
}

TEST_F(HelperCoreTest, LeaseRunsUntilExactlyItsEndAndRenewalsNeverTouchTheSwitch)
{
    core.clientCounted();
    // Five seconds are raised to ten, so the lease would end at 1010 s. The renewal at 1009 s
    // moves the end to 1069 s: the tick at 1068 s keeps the lease and the one at 1069 s ends it.
    EXPECT_EQ(core.acquire(5), (Answer{true, {}}));
    now += 9s;
    EXPECT_EQ(core.acquire(60), (Answer{true, {}})); // renewed: ends 60 s from now
    EXPECT_EQ(sleepSwitch.calls, std::vector{Call::disable});
    now += 59s;
    EXPECT_EQ(core.tick(), Outcome::keepRunning);
    EXPECT_TRUE(core.leaseActive());
    now += 1s; // exactly the end
    core.tick();
    EXPECT_FALSE(core.leaseActive());
    EXPECT_EQ(sleepSwitch.calls, (std::vector{Call::disable, Call::restore}));
}

TEST(HelperCoreAcquire, RefusalsAndFailures)
{
    struct Case
    {
        const char *name;
        bool leaseHeld;
        std::optional<Refusal> safety;
        bool switchWorks;
        Answer answer;
        std::vector<Call> calls; // after the lease was (or was not) taken
        bool leaseAfter;
    };
    // A refusal for safety restores the setting even when no lease was held. A renewal does not
    // use the switch, so a broken switch cannot make it fail.
    const std::vector<Case> cases{
        {"hot with a lease: ended before the answer", true, Refusal::hot, true, {false, Refusal::hot}, {Call::restore},
         false},
        {"low battery, no lease", false, Refusal::lowBattery, true, {false, Refusal::lowBattery}, {Call::restore},
         false},
        {"switch fails: nothing recorded, nothing put back", false, {}, false, {false, Refusal::failed},
         {Call::disable}, false},
        {"switch fails on a renewal: never asked", true, {}, false, {true, {}}, {}, true},
    };
    for (const Case &c : cases) {
        FakeSleepSwitch sleepSwitch;
        FakeSafetyProbe safety;
        HelperCore core([] { return 0ns; }, sleepSwitch, safety);
        if (c.leaseHeld)
            core.acquire(60);
        // Clears the calls of the constructor and of the first lease. The fakes are changed only
        // after that lease was taken, so it always succeeds.
        sleepSwitch.calls.clear();
        safety.answer = c.safety;
        sleepSwitch.succeeds = c.switchWorks;
        EXPECT_EQ(core.acquire(60), c.answer) << c.name;
        EXPECT_EQ(sleepSwitch.calls, c.calls) << c.name;
        EXPECT_EQ(core.leaseActive(), c.leaseAfter) << c.name;
    }
}

TEST_F(HelperCoreTest, HeatAtATickEndsTheLease)
{
    core.clientCounted();
    core.acquire(120);
    now += 5s;
    safety.answer = Refusal::hot;
    core.tick();
    EXPECT_FALSE(core.leaseActive());
    EXPECT_EQ(sleepSwitch.calls, (std::vector{Call::disable, Call::restore}));
}

TEST_F(HelperCoreTest, ExitsOnlyAfterMoreThanSixtySecondsIdleWithNoClient)
{
    // Idle time starts at construction. Exactly 60 s is still within the limit, and one nanosecond
    // more is not.
    now += 60s;
    EXPECT_EQ(core.tick(), Outcome::keepRunning);
    now += 1ns;
    EXPECT_EQ(core.tick(), Outcome::exit);
}

TEST_F(HelperCoreTest, IdleTimeCountsFromTheLastTickThatFoundTheLease)
{
    core.clientCounted();
    core.acquire(10);
    core.clientGone(); // the last client left: lease ended, setting restored
    EXPECT_FALSE(core.leaseActive());
    core.clientCounted();
    core.acquire(10);
    // At 1010 s the tick ends the lease and idle time starts. At 1070 s exactly 60 s have passed,
    // so the process stays. Counted from the start at 1000 s it would already exit.
    now += 10s;
    core.tick(); // ends the lease; idle from here
    core.clientGone();
    now += 60s;
    EXPECT_EQ(core.tick(), Outcome::keepRunning);
    now += 5s;
    EXPECT_EQ(core.tick(), Outcome::exit);
}

TEST_F(HelperCoreTest, TwoClientsShareOneLease)
{
    core.clientCounted();
    core.clientCounted();
    core.acquire(60);
    core.acquire(60);
    core.clientGone();
    EXPECT_TRUE(core.leaseActive());
    // One client's release ends the shared lease for both, since leases are not counted per
    // client.
    core.release(); // from either
    EXPECT_FALSE(core.leaseActive());
    core.acquire(60);
    core.clientGone();
    EXPECT_FALSE(core.leaseActive());
    EXPECT_EQ(sleepSwitch.calls, (std::vector{Call::disable, Call::restore, Call::disable, Call::restore}));
}

TEST_F(HelperCoreTest, AClientWithoutALeaseKeepsTheProcessAlive)
{
    core.clientCounted();
    now += 600s;
    EXPECT_EQ(core.tick(), Outcome::keepRunning);
    core.clientGone();
    // Neither the client's leaving nor the tick before it restarted the idle time. It has run
    // since construction, 605 s by now, so the process exits at once.
    now += 5s;
    EXPECT_EQ(core.tick(), Outcome::exit);
}

TEST_F(HelperCoreTest, TerminateRestores)
{
    // No client is counted here: acquire does not depend on clientCounted having been called.
    core.acquire(60);
    core.terminate();
    EXPECT_FALSE(core.leaseActive());
    EXPECT_EQ(sleepSwitch.calls, (std::vector{Call::disable, Call::restore}));
}

} // namespace
