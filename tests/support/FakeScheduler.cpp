/*
 * Runs delayed tasks on simulated time: after() queues a task with its due time, and advance()
 * repeatedly takes the earliest one due, moves the clock there and runs it.
 */
#include "tests/support/FakeScheduler.h"

#include <algorithm>

namespace stayvant::testing {

void FakeScheduler::after(Seconds delay, const QObject *context, std::function<void()> task)
{
    m_delays.push_back(delay);
    m_tasks.push_back(Task{m_now + std::max(delay, Seconds{0.0}), context, context != nullptr, std::move(task)});
}

void FakeScheduler::advance(Seconds by)
{
    const Seconds end = m_now + by;
    for (;;) {
        auto next = std::min_element(m_tasks.begin(), m_tasks.end(),
                                     [](const Task &a, const Task &b) { return a.due < b.due; });
        if (next == m_tasks.end() || next->due > end)
            break;
        Task task = std::move(*next);
        // Removed before it runs, because the task may itself call after() and reallocate the
        // vector.
        m_tasks.erase(next);
        m_now = std::max(m_now, task.due);
        // A task whose context has been destroyed is dropped; one given no context runs
        // regardless.
        if (!task.hadContext || task.context)
            task.run();
    }
    m_now = end;
}

} // namespace stayvant::testing
