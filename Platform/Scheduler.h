#pragma once

#include "Core/Engine/Date.h"

#include <QObject>

#include <functional>

namespace stayvant {

// Delays and elapsed time for the main thread. Waits are measured on the monotonic clock, so a wall
// clock set back or forward changes nothing.
class Scheduler
{
public:
    virtual ~Scheduler() = default;

    // Seconds on the monotonic clock since an arbitrary start.
    virtual Seconds monotonicNow() const = 0;
    // Runs `task` once on the main thread after `delay`, unless `context` is gone by then.
    virtual void after(Seconds delay, const QObject *context, std::function<void()> task) = 0;

    // The process's real scheduler.
    static Scheduler &system();
};

// Precise single-shot QTimers and std::chrono::steady_clock.
class TimerScheduler final : public Scheduler
{
public:
    Seconds monotonicNow() const override;
    void after(Seconds delay, const QObject *context, std::function<void()> task) override;
};

} // namespace stayvant
