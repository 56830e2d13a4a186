#include "Platform/WakeAlarm.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace stayvant;

namespace {

// Runs the event loop until the condition holds or a second has passed.
bool waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition() && elapsed.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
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
    std::function<void()> again = [&] {
        if (++fired < 3)
            alarm.arm(alarm.now() + Seconds{0.01}, again);
    };
    alarm.arm(alarm.now() + Seconds{0.01}, again);
    EXPECT_TRUE(waitFor([&] { return fired == 3; }));
}
