/*
 * Arms a BootTimeWakeAlarm up to 0.05 seconds ahead on its own clock and counts the calls:
 * rearming replaces the earlier alarm, cancelling stops it, and an action may arm the next one.
 */
#include "Platform/WakeAlarm.h"

#include <QCoreApplication>
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

using namespace stayvant;

namespace {

// A second is long enough for these short alarms.
bool waitFor(const std::function<bool()> &condition)
{
    return stayvant::testing::waitUntil(condition, std::chrono::seconds(1));
}

} // namespace

TEST(BootTimeWakeAlarm, FiresOnceAtTheDeadlineAndIsReplacedByRearming)
{
    BootTimeWakeAlarm alarm;
    const Seconds start = alarm.now();
    int first = 0;
    int second = 0;
    alarm.arm(start + Seconds{0.02}, [&] { ++first; });
    alarm.arm(start + Seconds{0.05}, [&] { ++second; });
    ASSERT_TRUE(waitFor([&] { return second > 0; }));
    EXPECT_GE(alarm.now() - start, Seconds{0.05});
    // The first alarm was due at 0.02, before the second at 0.05, so it would have run by now had
    // it not been replaced.
    EXPECT_EQ(first, 0);

    // An alarm already due fires at once; a cancelled one never.
    alarm.arm(start, [&] { ++first; });
    ASSERT_TRUE(waitFor([&] { return first > 0; }));
    alarm.arm(alarm.now() + Seconds{0.02}, [&] { ++second; });
    alarm.cancel();
    EXPECT_FALSE(waitFor([&] { return second > 1; }));
    EXPECT_EQ(first, 1);
}

TEST(BootTimeWakeAlarm, TheActionMayArmAgain)
{
    BootTimeWakeAlarm alarm;
    int fired = 0;
    // Captures itself by reference, so it has to outlive the last alarm.
    std::function<void()> again = [&] {
        if (++fired < 3)
            alarm.arm(alarm.now() + Seconds{0.01}, again);
    };
    alarm.arm(alarm.now() + Seconds{0.01}, again);
    EXPECT_TRUE(waitFor([&] { return fired == 3; }));
}
