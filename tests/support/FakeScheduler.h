#pragma once

#include "Platform/Scheduler.h"

#include <QPointer>

#include <vector>

namespace stayvant::testing {

// A scheduler whose monotonic clock the test moves; delayed tasks run when it passes their time.
class FakeScheduler final : public Scheduler
{
public:
    Seconds monotonicNow() const override { return m_now; }
    void after(Seconds delay, const QObject *context, std::function<void()> task) override;

    // Moves the clock forward, running each task as its time comes, in order of time.
    void advance(Seconds by);
    // Tasks waiting, those whose context is gone included.
    std::size_t pending() const { return m_tasks.size(); }
    // The delays asked for so far.
    const std::vector<Seconds> &delays() const { return m_delays; }

private:
    struct Task
    {
        Seconds due;
        QPointer<const QObject> context;
        bool hadContext;
        std::function<void()> run;
    };

    Seconds m_now{1000.0};
    std::vector<Task> m_tasks;
    std::vector<Seconds> m_delays;
};

} // namespace stayvant::testing
