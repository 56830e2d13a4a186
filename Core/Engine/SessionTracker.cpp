#include "Core/Engine/SessionTracker.h"

#include <algorithm>

namespace stayvant {

namespace {

template<typename Order>
void refileIn(Order &order, const typename Order::value_type &from, Date to)
{
    auto handle = order.extract(from);
    handle.value().first = to;
    order.insert(std::move(handle));
}

} // namespace

Date SessionState::expiry(const TrackerSettings &settings) const
{
    if (awaitingPermission) {
        return lastEventAt
               + (settings.holdWhileAwaitingPermission ? settings.toolCeiling : settings.idleTimeout);
    }
    const Date idleEnd = lastEventAt + settings.idleTimeout;
    const std::optional<Date> latestStart = inFlight.latestStart();
    if (!latestStart)
        return idleEnd;
    const Date toolEnd = *latestStart + settings.toolCeiling;
    return idleEnd > toolEnd ? idleEnd : toolEnd;
}

SessionTracker::SessionTracker(TrackerSettings settings, TrackerLimits limits)
    : m_settings(settings)
    , m_limits(limits)
{
}

SessionTracker::SessionTracker(const SessionTracker &other)
    : m_settings(other.m_settings)
    , m_limits(other.m_limits)
    , m_sessions(other.m_sessions)
    , m_sessionsPerSource(other.m_sessionsPerSource)
    , m_anonymousCounter(other.m_anonymousCounter)
{
    // The copied entries still point into the other tracker: file them again, in the order their
    // sources last heard from them.
    for (const Node *oldest : other.m_leastRecent) {
        for (const Node *node = oldest; node; node = node->second.m_newer) {
            Node &copy = *m_sessions.find(node->first);
            linkNewest(copy);
            file(copy);
        }
    }
}

SessionTracker::SessionTracker(SessionTracker &&other) noexcept
    : m_settings(other.m_settings)
    , m_limits(other.m_limits)
{
    swap(other);
}

SessionTracker &SessionTracker::operator=(const SessionTracker &other)
{
    if (this != &other) {
        SessionTracker copy(other);
        swap(copy);
    }
    return *this;
}

SessionTracker &SessionTracker::operator=(SessionTracker &&other) noexcept
{
    if (this != &other) {
        SessionTracker taken(std::move(other));
        swap(taken);
    }
    return *this;
}

void SessionTracker::swap(SessionTracker &other) noexcept
{
    // Swapping the containers keeps their nodes where they are, so every link stays valid.
    using std::swap;
    swap(m_settings, other.m_settings);
    swap(m_limits, other.m_limits);
    swap(m_sessions, other.m_sessions);
    swap(m_sessionsPerSource, other.m_sessionsPerSource);
    swap(m_anonymousCounter, other.m_anonymousCounter);
    swap(m_byExpiry, other.m_byExpiry);
    swap(m_byEarliestCall, other.m_byEarliestCall);
    swap(m_leastRecent, other.m_leastRecent);
    swap(m_mostRecent, other.m_mostRecent);
}

void SessionTracker::setSettings(const TrackerSettings &settings)
{
    if (settings == m_settings)
        return;
    m_settings = settings;
    // Every expiry depends on the settings, and not all of them by the same amount.
    m_byExpiry.clear();
    for (Node &node : m_sessions) {
        node.second.m_expiryKey = node.second.expiry(m_settings);
        m_byExpiry.insert({node.second.m_expiryKey, &node});
    }
}

void SessionTracker::apply(const Signal &signal, Date at)
{
    const std::size_t source = signal.source.index();
    if (signal.kind == SignalKind::turnEnded) {
        if (auto it = m_sessions.find(SessionKey{signal.source, signal.sessionID}); it != m_sessions.end())
            forget(*it);
        return;
    }

    auto placed =
        m_sessions.try_emplace(SessionKey{signal.source, signal.sessionID}, SessionState{at, at, {}, false});
    Node &node = *placed.first;
    const bool isNew = placed.second;
    if (isNew) {
        // The new session is not in its source's order yet, so it cannot be the one pushed out.
        if (++m_sessionsPerSource[source] > m_limits.sessionsPerSource)
            forget(*m_leastRecent[source]);
    } else {
        unlink(node);
    }
    linkNewest(node);

    SessionState &state = node.second;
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
        state.inFlight.start(std::move(id), at, m_limits.toolCallsPerSession);
        break;
    }
    case SignalKind::toolFinished:
        state.awaitingPermission = false;
        if (!signal.toolID || signal.toolID->empty() || !state.inFlight.finish(*signal.toolID))
            state.inFlight.finishEarliestAnonymous();
        break;
    case SignalKind::permissionRequested:
        state.awaitingPermission = true;
        break;
    case SignalKind::turnEnded:
        break;
    }

    if (isNew)
        file(node);
    else
        refile(node);
}

void SessionTracker::prune(Date at)
{
    while (!m_byExpiry.empty() && m_byExpiry.begin()->first <= at)
        forget(*m_byExpiry.begin()->second);
    // A session left here outlives its calls, so dropping them leaves its expiry as it is.
    const Seconds ceiling = m_settings.toolCeiling;
    while (!m_byEarliestCall.empty() && m_byEarliestCall.begin()->first + ceiling <= at) {
        Node &node = *m_byEarliestCall.begin()->second;
        node.second.inFlight.dropOutlasting(ceiling, at);
        refile(node);
    }
}

std::vector<ActiveSession> SessionTracker::activeSessions(Date at) const
{
    std::vector<ActiveSession> active;
    for (auto it = m_byExpiry.upper_bound(at); it != m_byExpiry.end(); ++it)
        active.push_back({it->second->first, it->second->second});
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
    auto next = m_byExpiry.upper_bound(after);
    if (next == m_byExpiry.end())
        return std::nullopt;
    return next->first;
}

bool SessionTracker::holdsAwake(Date at) const
{
    return !m_byExpiry.empty() && at < m_byExpiry.rbegin()->first;
}

void SessionTracker::removeAll()
{
    m_byExpiry.clear();
    m_byEarliestCall.clear();
    m_leastRecent.fill(nullptr);
    m_mostRecent.fill(nullptr);
    m_sessions.clear();
    m_sessionsPerSource.fill(0);
}

void SessionTracker::file(Node &node)
{
    Entry &entry = node.second;
    entry.m_expiryKey = entry.expiry(m_settings);
    m_byExpiry.insert({entry.m_expiryKey, &node});
    entry.m_earliestCallKey = entry.inFlight.earliestStart();
    if (entry.m_earliestCallKey)
        m_byEarliestCall.insert({*entry.m_earliestCallKey, &node});
}

void SessionTracker::refile(Node &node)
{
    Entry &entry = node.second;
    if (const Date expiry = entry.expiry(m_settings); expiry != entry.m_expiryKey) {
        refileIn(m_byExpiry, {entry.m_expiryKey, &node}, expiry);
        entry.m_expiryKey = expiry;
    }
    const std::optional<Date> earliest = entry.inFlight.earliestStart();
    if (earliest == entry.m_earliestCallKey)
        return;
    if (!entry.m_earliestCallKey)
        m_byEarliestCall.insert({*earliest, &node});
    else if (!earliest)
        m_byEarliestCall.erase({*entry.m_earliestCallKey, &node});
    else
        refileIn(m_byEarliestCall, {*entry.m_earliestCallKey, &node}, *earliest);
    entry.m_earliestCallKey = earliest;
}

void SessionTracker::forget(Node &node)
{
    Entry &entry = node.second;
    m_byExpiry.erase({entry.m_expiryKey, &node});
    if (entry.m_earliestCallKey)
        m_byEarliestCall.erase({*entry.m_earliestCallKey, &node});
    unlink(node);
    --m_sessionsPerSource[node.first.source.index()];
    m_sessions.erase(m_sessions.find(node.first));
}

void SessionTracker::linkNewest(Node &node)
{
    const std::size_t source = node.first.source.index();
    Entry &entry = node.second;
    entry.m_older = m_mostRecent[source];
    entry.m_newer = nullptr;
    if (entry.m_older)
        entry.m_older->second.m_newer = &node;
    else
        m_leastRecent[source] = &node;
    m_mostRecent[source] = &node;
}

void SessionTracker::unlink(Node &node)
{
    const std::size_t source = node.first.source.index();
    Entry &entry = node.second;
    (entry.m_older ? entry.m_older->second.m_newer : m_leastRecent[source]) = entry.m_newer;
    (entry.m_newer ? entry.m_newer->second.m_older : m_mostRecent[source]) = entry.m_older;
    entry.m_older = nullptr;
    entry.m_newer = nullptr;
}

} // namespace stayvant
