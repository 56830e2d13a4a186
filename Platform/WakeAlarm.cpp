/*
 * Runs one stored callback when the boot-time clock reaches a given moment. arm() keeps the
 * callback and sets the timerfd; when that becomes readable, the notifier calls expired(), which
 * consumes the expiry and runs the callback. The fake follows the same steps on a settable clock,
 * with fire() in place of the event loop.
 */
#include "Platform/WakeAlarm.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <utility>

#include <sys/timerfd.h>
#include <unistd.h>

namespace stayvant {

BootTimeWakeAlarm::BootTimeWakeAlarm()
    : m_fd(::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC))
{
    if (m_fd < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { expired(); });
}

BootTimeWakeAlarm::~BootTimeWakeAlarm()
{
    // The notifier must go before the descriptor it watches is closed.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

Seconds BootTimeWakeAlarm::now() const
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return Seconds{double(now.tv_sec) + double(now.tv_nsec) / 1e9};
}

void BootTimeWakeAlarm::arm(Seconds at, std::function<void()> fired)
{
    if (m_fd < 0)
        return;
    m_fired = std::move(fired);
    double whole = 0;
    // Splits 12.25 into 12 s and 250000000 ns. A negative time is raised to 0 first.
    const double fraction = std::modf(std::max(at.count(), 0.0), &whole);
    itimerspec spec{};
    spec.it_value.tv_sec = time_t(whole);
    spec.it_value.tv_nsec = long(fraction * 1e9);
    // An all-zero value would disarm instead: the smallest absolute time is already past.
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
        spec.it_value.tv_nsec = 1;
    ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void BootTimeWakeAlarm::cancel()
{
    m_fired = nullptr;
    if (m_fd < 0)
        return;
    itimerspec spec{};
    ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void BootTimeWakeAlarm::expired()
{
    // Reading also clears the descriptor's readable state, which would otherwise wake the notifier
    // again.
    std::uint64_t expirations = 0;
    if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
        return; // re-armed or cancelled since the notifier woke
    // The action may arm again: take it out first.
    auto fired = std::exchange(m_fired, nullptr);
    if (fired)
        fired();
}

void FakeWakeAlarm::arm(Seconds at, std::function<void()> fired)
{
    armedAt = at;
    m_fired = std::move(fired);
    ++armCount;
}

void FakeWakeAlarm::cancel()
{
    armedAt.reset();
    m_fired = nullptr;
}

std::optional<Seconds> FakeWakeAlarm::armedDelay() const
{
    if (!armedAt)
        return std::nullopt;
    // Negative once the clock has passed the alarm.
    return *armedAt - clock;
}

bool FakeWakeAlarm::fire()
{
    if (!armedAt)
        return false;
    // The clock never runs backwards: at 1000, an alarm for 990 fires with the clock still at
    // 1000.
    clock = std::max(clock, *armedAt);
    armedAt.reset();
    // Emptied before the call, so that the callback can arm the next alarm.
    auto fired = std::exchange(m_fired, nullptr);
    if (fired)
        fired();
    return true;
}

} // namespace stayvant
