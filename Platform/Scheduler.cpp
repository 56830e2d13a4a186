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
    const std::chrono::milliseconds wait(static_cast<long long>(milliseconds));
    if (!context) {
        QTimer::singleShot(wait, Qt::PreciseTimer, std::move(task));
        return;
    }
    // A timer of the context's own, which ends with it: Qt's single-shot timer outlives its context
    // and still wakes the thread when it comes due, only to run nothing.
    auto *timer = new QTimer(const_cast<QObject *>(context));
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, task = std::move(task)]() mutable {
        // The task may end the context, and the timer with it.
        const std::function<void()> run = std::move(task);
        timer->deleteLater();
        run();
    });
    timer->start(wait);
}

} // namespace stayvant
