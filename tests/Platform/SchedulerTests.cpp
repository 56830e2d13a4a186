/*
 * Checks that TimerScheduler ties a task to its context object: the task runs once, and not at all
 * if the context goes first. A wake-up for nothing is found by counting how often the event loop
 * goes to sleep.
 */
#include "Platform/Scheduler.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <memory>

using namespace stayvant;

namespace {

// Runs the event loop until a task `seconds` from now ends it; returns how often the thread slept
// (and so woke) meanwhile.
int sleepsFor(TimerScheduler &scheduler, double seconds)
{
    QEventLoop loop;
    int sleeps = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop,
                     [&sleeps] { ++sleeps; });
    scheduler.after(Seconds{seconds}, &loop, [&loop] { loop.quit(); });
    loop.exec();
    return sleeps;
}

TEST(TimerScheduler, ATaskWhoseContextIsGoneNeitherRunsNorWakesTheThread)
{
    TimerScheduler scheduler;
    sleepsFor(scheduler, 0.05); // whatever start-up left queued
    // The number of sleeps in an idle run; the run with the dropped task has to match it.
    const int quiet = sleepsFor(scheduler, 0.3);

    int ran = 0;
    auto context = std::make_unique<QObject>();
    scheduler.after(Seconds{0.02}, context.get(), [&ran] { ++ran; });
    context.reset();
    EXPECT_EQ(sleepsFor(scheduler, 0.3), quiet) << "the gone task's timer woke the thread";
    EXPECT_EQ(ran, 0);
}

TEST(TimerScheduler, RunsEachTaskOnceEvenOneThatEndsItsContext)
{
    TimerScheduler scheduler;
    int ran = 0;
    QObject kept;
    scheduler.after(Seconds{0.01}, &kept, [&ran] { ++ran; });
    auto *ending = new QObject;
    // A task may delete its own context, so the scheduler must not rely on that object once the
    // task has run.
    scheduler.after(Seconds{0.01}, ending, [&ran, ending] {
        ++ran;
        delete ending;
    });
    sleepsFor(scheduler, 0.2);
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(kept.children().isEmpty()) << "nothing of the run task stays with its context";
}

} // namespace
