/*
 * Keeps one lease, shared by all clients, as an optional expiry time, and switches sleep off and
 * on with it. Acquiring sets or moves the expiry; release, expiry, a safety refusal, the last
 * client leaving and termination all go through one step that clears it and restores sleep. A
 * lease that runs out ends only when a tick notices it.
 */
#include "VantorelLidHelper/HelperCore.h"

#include "VantorelLidHelper/SafetyProbe.h"
#include "VantorelLidHelper/SleepSwitch.h"

#include <algorithm>

namespace stayvant {

HelperCore::HelperCore(Clock clock, SleepSwitch &sleepSwitch, SafetyProbe &safety)
    : m_clock(std::move(clock))
    , m_sleepSwitch(sleepSwitch)
    , m_safety(safety)
    , m_idleSince(m_clock())
{
    m_sleepSwitch.restoreSleep();
}

std::chrono::seconds HelperCore::clampedLease(std::int64_t seconds)
{
    return std::chrono::seconds(std::clamp<std::int64_t>(seconds, minimumLease.count(), maximumLease.count()));
}

HelperCore::AcquireAnswer HelperCore::acquire(std::int64_t seconds)
{
    if (const auto refusal = m_safety.refusal()) {
        endLease();
        return {false, refusal};
    }
    // A renewal only moves the end: the switch is already held.
    if (!m_leaseExpiry && !m_sleepSwitch.disableSleep())
        return {false, LidHelper::Refusal::failed};
    // Counted from now, not added to the old end, so a renewal can also shorten the lease. A
    // request for 500 s gives 120 s, one for 3 s gives 10 s.
    m_leaseExpiry = m_clock() + clampedLease(seconds);
    return {true, std::nullopt};
}

void HelperCore::release()
{
    endLease();
}

void HelperCore::clientCounted()
{
    ++m_clients;
}

void HelperCore::clientGone()
{
    if (m_clients > 0)
        --m_clients;
    if (m_clients == 0)
        endLease();
}

HelperCore::TickOutcome HelperCore::tick()
{
    const auto now = m_clock();
    if (m_leaseExpiry) {
        if (now >= *m_leaseExpiry || m_safety.refusal())
            endLease();
        m_idleSince = now;
        return TickOutcome::keepRunning;
    }
    // With ticks 5 s apart, a lease last seen at 100 s lets the process exit at 165 s, not at 160
    // s.
    if (m_clients == 0 && now - m_idleSince > idleLimit)
        return TickOutcome::exit;
    return TickOutcome::keepRunning;
}

void HelperCore::terminate()
{
    endLease();
}

void HelperCore::endLease()
{
    m_leaseExpiry.reset();
    m_sleepSwitch.restoreSleep();
}

} // namespace stayvant
