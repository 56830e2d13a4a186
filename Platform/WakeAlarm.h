#pragma once

#include "Core/Engine/Date.h"

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace stayvant {

// A one-shot alarm on a clock that keeps running while the machine is suspended, so a deadline that
// passed during sleep fires on resume. One alarm is pending at most. Main thread only.
class WakeAlarm
{
public:
    virtual ~WakeAlarm() = default;

    // The clock's reading: seconds since boot, suspended time included.
    virtual Seconds now() const = 0;
    // Fires `fired` once the clock reaches `at` (at once when it already has), replacing any pending
    // alarm.
    virtual void arm(Seconds at, std::function<void()> fired) = 0;
    virtual void cancel() = 0;
};

// timerfd on CLOCK_BOOTTIME, watched by a QSocketNotifier on the main thread.
class BootTimeWakeAlarm final : public WakeAlarm
{
public:
    BootTimeWakeAlarm();
    ~BootTimeWakeAlarm() override;
    BootTimeWakeAlarm(const BootTimeWakeAlarm &) = delete;
    BootTimeWakeAlarm &operator=(const BootTimeWakeAlarm &) = delete;

    Seconds now() const override;
    void arm(Seconds at, std::function<void()> fired) override;
    void cancel() override;

private:
    void expired();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_fired;
};

// An alarm whose clock the test moves; it fires only when the test says so.
class FakeWakeAlarm final : public WakeAlarm
{
public:
    Seconds now() const override { return clock; }
    void arm(Seconds at, std::function<void()> fired) override;
    void cancel() override;

    // The pending alarm's distance from the clock, or none.
    std::optional<Seconds> armedDelay() const;
    // Moves the clock to the pending alarm and fires it. False when nothing is pending.
    bool fire();

    Seconds clock{1000.0};
    std::optional<Seconds> armedAt;
    int armCount = 0;

private:
    std::function<void()> m_fired;
};

} // namespace stayvant
