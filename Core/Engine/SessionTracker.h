#pragma once

#include "Core/Engine/Agent.h"
#include "Core/Engine/Date.h"
#include "Core/Engine/Signal.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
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
    std::unordered_map<std::string, Date> inFlight; // tool-call id -> start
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

// Agent sessions and their expiry. A plain value: no clock, no timer; every operation takes the
// instant from its caller. Memory stays bounded however many events outside processes post.
class SessionTracker
{
public:
    // At most this many sessions per source: a new one pushes out the least recently heard from.
    static constexpr std::size_t maxSessionsPerSource = 256;
    // At most this many tool calls in flight per session: a new one pushes out the earliest started.
    static constexpr std::size_t maxToolCallsPerSession = 256;

    explicit SessionTracker(TrackerSettings settings = TrackerSettings::defaultSettings);

    const TrackerSettings &settings() const { return m_settings; }
    void setSettings(const TrackerSettings &settings) { m_settings = settings; }

    const std::unordered_map<SessionKey, SessionState> &sessions() const { return m_sessions; }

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
    void makeRoomForSession(SignalSource source);
    void forget(std::unordered_map<SessionKey, SessionState>::iterator it);

    TrackerSettings m_settings;
    std::unordered_map<SessionKey, SessionState> m_sessions;
    std::array<std::size_t, SignalSource::count> m_sessionsPerSource{};
    std::int64_t m_anonymousCounter = 0;
};

} // namespace stayvant
