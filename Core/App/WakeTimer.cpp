/*
 * Runs one action at a deadline, splitting a long wait into steps of at most longestStep.
 */
#include "Core/App/WakeTimer.h"

#include <utility>

namespace stayvant {

WakeTimer::WakeTimer(std::unique_ptr<WakeAlarm> alarm)
    : m_alarm(std::move(alarm))
{
}

WakeTimer::~WakeTimer()
{
    m_alarm->cancel();
}

void WakeTimer::schedule(Seconds delay, std::function<void()> action)
{
    m_deadline = m_alarm->now() + delay;
    m_action = std::move(action);
    armNextStep();
}

void WakeTimer::cancel()
{
    m_deadline.reset();
    m_action = nullptr;
    m_alarm->cancel();
}

void WakeTimer::armNextStep()
{
    const Seconds now = m_alarm->now();
    // The remainder is taken from the fixed deadline at each step, so a step that fires late does
    // not delay the action further.
    if (*m_deadline - now > longestStep) {
        m_alarm->arm(now + longestStep, [this] { armNextStep(); });
        return;
    }
    m_alarm->arm(*m_deadline, [this] {
        // Cleared before the action runs, so a deadline set by it survives.
        m_deadline.reset();
        // The action usually schedules the next wake-up: take it out first.
        auto action = std::exchange(m_action, nullptr);
        action();
    });
}

} // namespace stayvant
