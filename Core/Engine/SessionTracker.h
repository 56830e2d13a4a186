#pragma once

#include "Core/Engine/Agent.h"
#include "Core/Engine/Date.h"
#include "Core/Engine/Signal.h"
#include "Core/Engine/ToolCallsInFlight.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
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
// instant from its caller. Sessions are also kept by expiry, by earliest tool call and, per source,
// by the last time they were heard from, so no operation walks every session or call.
class SessionTracker
{
public:
    static constexpr std::size_t maxSessionsPerSource = TrackerLimits{}.sessionsPerSource;
    static constexpr std::size_t maxToolCallsPerSession = TrackerLimits{}.toolCallsPerSession;

    // A tracked session: its state, and its places in the tracker's orders.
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
        using Node = std::pair<const SessionKey, Entry>;
        // Neighbours among the sessions of its source, by the last time they were heard from.
        Node *m_older = nullptr;
        Node *m_newer = nullptr;
        // The keys it is filed under in the tracker's orders.
        Date m_expiryKey;
        std::optional<Date> m_earliestCallKey;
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
    using Node = Entry::Node;
    using Filed = std::pair<Date, Node *>;
    struct ByDate
    {
        using is_transparent = void;
        bool operator()(const Filed &a, const Filed &b) const
        {
            return a.first < b.first || (a.first == b.first && std::less<Node *>{}(a.second, b.second));
        }
        bool operator()(Date a, const Filed &b) const { return a < b.first; }
        bool operator()(const Filed &a, Date b) const { return a.first < b; }
    };
    using Order = std::set<Filed, ByDate>;

    void swap(SessionTracker &other) noexcept;
    void file(Node &node);
    void refile(Node &node);
    void forget(Node &node);
    void linkNewest(Node &node);
    void unlink(Node &node);

    TrackerSettings m_settings;
    TrackerLimits m_limits;
    Sessions m_sessions;
    std::array<std::size_t, SignalSource::count> m_sessionsPerSource{};
    std::int64_t m_anonymousCounter = 0;
    // The orders point at the nodes of m_sessions, which never move.
    Order m_byExpiry;
    Order m_byEarliestCall; // the sessions with a call in flight
    std::array<Node *, SignalSource::count> m_leastRecent{};
    std::array<Node *, SignalSource::count> m_mostRecent{};
};

} // namespace stayvant
