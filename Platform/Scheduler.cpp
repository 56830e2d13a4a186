#include "Platform/Scheduler.h"

#include <QTimer>

#include <chrono>
#include <cmath>

namespace stayvant {

Scheduler &Scheduler::system()
{
    static TimerScheduler scheduler;
    return scheduler;
}

Seconds TimerScheduler::monotonicNow() const
{
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void TimerScheduler::after(Seconds delay, const QObject *context, std::function<void()> task)
{
    // Rounded up, so the task never runs before the delay has passed.
    const double milliseconds = std::ceil(std::max(delay.count(), 0.0) * 1000.0);
    QTimer::singleShot(std::chrono::milliseconds(static_cast<long long>(milliseconds)), Qt::PreciseTimer,
                       context, std::move(task));
}

} // namespace stayvant
