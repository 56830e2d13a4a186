#pragma once

#include "Core/Engine/Agent.h"
#include "Core/Engine/Date.h"
#include "Core/Engine/Signal.h"
#include "Core/Engine/SlotHeap.h"
#include "Core/Engine/ToolCallsInFlight.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace stayvant {

struct SessionKey
{
    SignalSource source;
    std::string id;

    friend bool operator==(const SessionKey &, const SessionKey &) = default;
};

} // namespace stayvant

template<>
struct std::hash<stayvant::SessionKey>
{
    std::size_t operator()(const stayvant::SessionKey &key) const noexcept
    {
        return std::hash<std::string>{}(key.id) * 31 + key.source.index();
    }
};

namespace stayvant {

struct TrackerSettings
{
    Seconds idleTimeout{300};
    Seconds toolCeiling{7200};
    bool holdWhileAwaitingPermission = false;

    static const TrackerSettings defaultSettings;

    friend bool operator==(const TrackerSettings &, const TrackerSettings &) = default;
};

inline const TrackerSettings TrackerSettings::defaultSettings{};

// One tracked agent session.
struct SessionState
{
    Date startedAt;
    Date lastEventAt;
    ToolCallsInFlight inFlight; // tool-call id -> start
    bool awaitingPermission = false;

    // The moment the session stops keeping the machine awake.
    Date expiry(const TrackerSettings &settings) const;

    friend bool operator==(const SessionState &, const SessionState &) = default;
};

struct ActiveSession
{
    SessionKey key;
    SessionState state;
};

// Bounds on the tracker's memory, however many events outside processes post. Each is at least 1.
struct TrackerLimits
{
    // Sessions per source: a new one pushes out the least recently heard from.
    std::size_t sessionsPerSource = 256;
    // Tool calls in flight per session: a new one pushes out the earliest started.
    std::size_t toolCallsPerSession = 256;
};

// Agent sessions and their expiry. A plain value: no clock, no timer; every operation takes the
// instant from its caller. Sessions are also kept in two heaps, by expiry and by earliest tool call,
// and per source from the least to the most recently heard from, so that a signal, a prune and the
// next expiry cost no walk over every session or call.
class SessionTracker
{
public:
    static constexpr std::size_t maxSessionsPerSource = TrackerLimits{}.sessionsPerSource;
    static constexpr std::size_t maxToolCallsPerSession = TrackerLimits{}.toolCallsPerSession;

    // A tracked session: its state, and its number in the tracker's orders.
    class Entry : public SessionState
    {
    public:
        explicit Entry(SessionState state)
            : SessionState(std::move(state))
        {
        }

        friend bool operator==(const Entry &a, const Entry &b)
        {
            return static_cast<const SessionState &>(a) == static_cast<const SessionState &>(b);
        }

    private:
        friend class SessionTracker;
        SlotHeap::Slot m_slot = 0;
    };
    using Sessions = std::unordered_map<SessionKey, Entry>;

    explicit SessionTracker(TrackerSettings settings = TrackerSettings::defaultSettings,
                            TrackerLimits limits = {});
    SessionTracker(const SessionTracker &other);
    SessionTracker(SessionTracker &&other) noexcept;
    SessionTracker &operator=(const SessionTracker &other);
    SessionTracker &operator=(SessionTracker &&other) noexcept;

    const TrackerSettings &settings() const { return m_settings; }
    void setSettings(const TrackerSettings &settings);

    const Sessions &sessions() const { return m_sessions; }

    void apply(const Signal &signal, Date at);
    void prune(Date at);

    // Active sessions by start, earliest first.
    std::vector<ActiveSession> activeSessions(Date at) const;
    bool isActive(const SessionKey &key, Date at) const;
    // The earliest expiry strictly after `after`.
    std::optional<Date> nextExpiry(Date after) const;

    bool holdsAwake(Date at) const;
    void removeAll();

    friend bool operator==(const SessionTracker &a, const SessionTracker &b)
    {
        return a.m_settings == b.m_settings && a.m_sessions == b.m_sessions
               && a.m_anonymousCounter == b.m_anonymousCounter;
    }

private:
    using Node = Sessions::value_type;
    using Slot = SlotHeap::Slot;
    static constexpr Slot noSlot = std::numeric_limits<Slot>::max();

    void swap(SessionTracker &other) noexcept;
    const Entry &entry(Slot slot) const { return m_nodes[slot]->second; }
    void refile(Slot slot);
    void forget(Slot slot);
    // Removes the session, and leaves its slot and filed dates to the caller.
    void drop(Slot slot);
    void linkNewest(Slot slot, std::size_t source);
    void unlink(Slot slot, std::size_t source);

    TrackerSettings m_settings;
    TrackerLimits m_limits;
    Sessions m_sessions;
    std::array<std::size_t, SignalSource::count> m_sessionsPerSource{};
    std::int64_t m_anonymousCounter = 0;

    // Each session has a slot, a small number, so that the orders below are arrays by slot and
    // changing them touches no session. The sessions' nodes never move.
    std::vector<Node *> m_nodes; // by slot; none for a free slot
    std::vector<Slot> m_freeSlots;
    // Every session, filed under a date at or before its expiry. A signal that puts the expiry
    // later leaves the date alone; pruning brings the earliest dates up to date.
    SlotHeap m_byExpiry;
    // Every session with calls in flight (and perhaps some without, until pruning reaches them),
    // filed under a date at or before its earliest call's start.
    SlotHeap m_byEarliestCall;
    // Per source, from the least to the most recently heard from: neighbours by slot.
    std::vector<Slot> m_older;
    std::vector<Slot> m_newer;
    std::array<Slot, SignalSource::count> m_leastRecent;
    std::array<Slot, SignalSource::count> m_mostRecent;
};

} // namespace stayvant
