#pragma once

#include "Core/Engine/Date.h"
#include "Platform/WakeAlarm.h"

#include <functional>
#include <memory>
#include <optional>

namespace stayvant {

// The one pending wake-up of the model: a single-shot action after a delay that counts time spent
// suspended. Scheduling again replaces what was pending. A delay longer than a day is reached in
// steps of at most a day, each step only re-arming, so deadlines in the distant future never
// overflow the system's timer. Main thread only.
class WakeTimer
{
public:
    static constexpr Seconds longestStep{86'400.0};

    explicit WakeTimer(std::unique_ptr<WakeAlarm> alarm);
    ~WakeTimer();
    WakeTimer(const WakeTimer &) = delete;
    WakeTimer &operator=(const WakeTimer &) = delete;

    void schedule(Seconds delay, std::function<void()> action);
    void cancel();
    bool isPending() const { return m_deadline.has_value(); }

private:
    void armNextStep();

    std::unique_ptr<WakeAlarm> m_alarm;
    std::optional<Seconds> m_deadline; // on the alarm's clock
    std::function<void()> m_action;
};

} // namespace stayvant
