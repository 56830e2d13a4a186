#pragma once

#include "LidHelperShared/LidHelper.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace stayvant {

class SafetyProbe;
class SleepSwitch;

// The helper's rules, apart from the bus: one lease shared by every counted client, its renewals,
// its end, the safety stops and when the process may exit. The clock is injected; it must never
// jump (the helper uses the boot clock, which also counts suspended time).
class HelperCore
{
public:
    using Clock = std::function<std::chrono::nanoseconds()>;

    static constexpr std::chrono::seconds minimumLease{10};
    static constexpr std::chrono::seconds maximumLease{120};
    static constexpr std::chrono::seconds tickInterval{5};
    // The process exits on a tick that finds no lease and no client once this long has passed since
    // it started or since the last tick that found a lease. Clients without a lease do not restart
    // that clock: after a long one leaves, the process may exit at the next tick (a call starts it
    // again).
    static constexpr std::chrono::seconds idleLimit{60};

    struct AcquireAnswer
    {
        bool granted = false;
        std::optional<LidHelper::Refusal> refusal;
        friend bool operator==(const AcquireAnswer &, const AcquireAnswer &) = default;
    };

    enum class TickOutcome { keepRunning, exit };

    // Restores at once: an earlier run may have ended without doing so.
    HelperCore(Clock clock, SleepSwitch &sleepSwitch, SafetyProbe &safety);

    static std::chrono::seconds clampedLease(std::int64_t seconds);

    AcquireAnswer acquire(std::int64_t seconds);
    void release();
    bool leaseActive() const { return m_leaseExpiry.has_value(); }

    void clientCounted();
    void clientGone();

    TickOutcome tick();
    void terminate();

private:
    void endLease();

    Clock m_clock;
    SleepSwitch &m_sleepSwitch;
    SafetyProbe &m_safety;
    std::optional<std::chrono::nanoseconds> m_leaseExpiry;
    std::int64_t m_clients = 0;
    std::chrono::nanoseconds m_idleSince;
};

} // namespace stayvant
