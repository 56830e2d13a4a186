#include "Core/Engine/SessionTracker.h"

#include <algorithm>

namespace stayvant {

namespace {

bool isAnonymous(const std::string &toolID)
{
    return !toolID.empty() && toolID.front() == '#';
}

template<typename Map, typename Pick>
typename Map::iterator earliest(Map &map, Pick &&qualifies)
{
    auto best = map.end();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (qualifies(*it) && (best == map.end() || it->second < best->second))
            best = it;
    }
    return best;
}

} // namespace

Date SessionState::expiry(const TrackerSettings &settings) const
{
    if (awaitingPermission) {
        return lastEventAt
            + (settings.holdWhileAwaitingPermission ? settings.toolCeiling : settings.idleTimeout);
    }
    const Date idleEnd = lastEventAt + settings.idleTimeout;
    if (inFlight.empty())
        return idleEnd;
    Date latestStart = inFlight.begin()->second;
    for (const auto &call : inFlight)
        latestStart = std::max(latestStart, call.second);
    const Date toolEnd = latestStart + settings.toolCeiling;
    return idleEnd > toolEnd ? idleEnd : toolEnd;
}

SessionTracker::SessionTracker(TrackerSettings settings)
    : m_settings(settings)
{
}

void SessionTracker::apply(const Signal &signal, Date at)
{
    SessionKey key{signal.source, signal.sessionID};
    auto it = m_sessions.find(key);

    if (signal.kind == SignalKind::turnEnded) {
        if (it != m_sessions.end())
            forget(it);
        return;
    }

    if (it == m_sessions.end()) {
        if (m_sessionsPerSource[signal.source.index()] >= maxSessionsPerSource)
            makeRoomForSession(signal.source);
        it = m_sessions.emplace(std::move(key), SessionState{at, at, {}, false}).first;
        ++m_sessionsPerSource[signal.source.index()];
    }
    SessionState &state = it->second;
    state.lastEventAt = at;

    switch (signal.kind) {
    case SignalKind::promptSubmitted:
        state.awaitingPermission = false;
        state.inFlight.clear();
        break;
    case SignalKind::toolStarted: {
        state.awaitingPermission = false;
        std::string id;
        if (signal.toolID && !signal.toolID->empty())
            id = *signal.toolID;
        else
            id = "#" + std::to_string(++m_anonymousCounter);
        auto [call, inserted] = state.inFlight.insert_or_assign(std::move(id), at);
        if (inserted && state.inFlight.size() > maxToolCallsPerSession) {
            auto oldest = earliest(state.inFlight, [&](const auto &entry) {
                return entry.first != call->first;
            });
            state.inFlight.erase(oldest);
        }
        break;
    }
    case SignalKind::toolFinished: {
        state.awaitingPermission = false;
        if (signal.toolID && !signal.toolID->empty()) {
            if (auto named = state.inFlight.find(*signal.toolID); named != state.inFlight.end()) {
                state.inFlight.erase(named);
                break;
            }
        }
        auto anonymous = earliest(state.inFlight, [](const auto &entry) {
            return isAnonymous(entry.first);
        });
        if (anonymous != state.inFlight.end())
            state.inFlight.erase(anonymous);
        break;
    }
    case SignalKind::permissionRequested:
        state.awaitingPermission = true;
        break;
    case SignalKind::turnEnded:
        break;
    }
}

void SessionTracker::makeRoomForSession(SignalSource source)
{
    auto victim = m_sessions.end();
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (it->first.source == source
            && (victim == m_sessions.end() || it->second.lastEventAt < victim->second.lastEventAt))
            victim = it;
    }
    if (victim != m_sessions.end())
        forget(victim);
}

void SessionTracker::forget(std::unordered_map<SessionKey, SessionState>::iterator it)
{
    --m_sessionsPerSource[it->first.source.index()];
    m_sessions.erase(it);
}

void SessionTracker::prune(Date at)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->second.expiry(m_settings) <= at) {
            auto next = std::next(it);
            forget(it);
            it = next;
            continue;
        }
        std::erase_if(it->second.inFlight, [&](const auto &call) {
            return call.second + m_settings.toolCeiling <= at;
        });
        ++it;
    }
}

std::vector<ActiveSession> SessionTracker::activeSessions(Date at) const
{
    std::vector<ActiveSession> active;
    for (const auto &[key, state] : m_sessions) {
        if (at < state.expiry(m_settings))
            active.push_back({key, state});
    }
    std::sort(active.begin(), active.end(), [](const ActiveSession &a, const ActiveSession &b) {
        return a.state.startedAt < b.state.startedAt;
    });
    return active;
}

bool SessionTracker::isActive(const SessionKey &key, Date at) const
{
    auto it = m_sessions.find(key);
    return it != m_sessions.end() && at < it->second.expiry(m_settings);
}

std::optional<Date> SessionTracker::nextExpiry(Date after) const
{
    std::optional<Date> next;
    for (const auto &entry : m_sessions) {
        const Date expiry = entry.second.expiry(m_settings);
        if (expiry > after && (!next || expiry < *next))
            next = expiry;
    }
    return next;
}

bool SessionTracker::holdsAwake(Date at) const
{
    for (const auto &entry : m_sessions) {
        if (at < entry.second.expiry(m_settings))
            return true;
    }
    return false;
}

void SessionTracker::removeAll()
{
    m_sessions.clear();
    m_sessionsPerSource.fill(0);
}

} // namespace stayvant
