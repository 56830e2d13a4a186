/*
 * Turns agent signals into a set of sessions and works out from it whether, and until when, the
 * machine is to be held awake. A signal enters through apply, which finds or creates its session,
 * moves it to the recent end of its source's list, changes its state and has it refiled. Dates in
 * the heaps may be too early but not too late, so queries recompute the real expiry and prune
 * corrects the dates at the top. Map, lists and heaps are tied together by slot and must change
 * together.
 */
#include "Core/Engine/SessionTracker.h"

#include <algorithm>

namespace stayvant {

// A pending permission request overrides the calls in flight; otherwise the later of two ends
// counts. With the default 300 and 7200 seconds, a last event at 1000 and a latest call started at
// 500 give 1300 and 7700, so the session runs to 7700.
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
    // noSlot marks an empty list; slot 0 is a real slot, so filling with zero would not do.
    m_leastRecent.fill(noSlot);
    m_mostRecent.fill(noSlot);
}

// A member-wise copy would leave m_nodes pointing into the other tracker's map, so the pointers
// are rebuilt from the copied sessions; free slots keep nullptr.
SessionTracker::SessionTracker(const SessionTracker &other)
    : m_settings(other.m_settings)
    , m_limits(other.m_limits)
    , m_sessions(other.m_sessions)
    , m_sessionsPerSource(other.m_sessionsPerSource)
    , m_anonymousCounter(other.m_anonymousCounter)
    , m_nodes(other.m_nodes.size(), nullptr)
    , m_freeSlots(other.m_freeSlots)
    , m_byExpiry(other.m_byExpiry)
    , m_byEarliestCall(other.m_byEarliestCall)
    , m_older(other.m_older)
    , m_newer(other.m_newer)
    , m_leastRecent(other.m_leastRecent)
    , m_mostRecent(other.m_mostRecent)
{
    // The copied sessions keep their slots; only their nodes are new.
    for (Node &node : m_sessions)
        m_nodes[node.second.m_slot] = &node;
}

// Starts as an empty tracker and swaps, so the source is left empty but usable, with the same
// settings and limits.
SessionTracker::SessionTracker(SessionTracker &&other) noexcept
    : SessionTracker(other.m_settings, other.m_limits)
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

// Move construction and both assignments rest on this, so a field left out would stay with the
// wrong tracker.
void SessionTracker::swap(SessionTracker &other) noexcept
{
    // Swapping the containers keeps the sessions' nodes where they are.
    using std::swap;
    swap(m_settings, other.m_settings);
    swap(m_limits, other.m_limits);
    swap(m_sessions, other.m_sessions);
    swap(m_sessionsPerSource, other.m_sessionsPerSource);
    swap(m_anonymousCounter, other.m_anonymousCounter);
    swap(m_nodes, other.m_nodes);
    swap(m_freeSlots, other.m_freeSlots);
    swap(m_byExpiry, other.m_byExpiry);
    swap(m_byEarliestCall, other.m_byEarliestCall);
    swap(m_older, other.m_older);
    swap(m_newer, other.m_newer);
    swap(m_leastRecent, other.m_leastRecent);
    swap(m_mostRecent, other.m_mostRecent);
}

void SessionTracker::setSettings(const TrackerSettings &settings)
{
    if (settings == m_settings)
        return;
    // The heap of earliest calls holds plain start dates, so it needs no rebuild.
    m_settings = settings;
    // Every expiry depends on the settings, and not all of them by the same amount.
    m_byExpiry.clear();
    for (const Node &node : m_sessions)
        m_byExpiry.insert(node.second.m_slot, node.second.expiry(m_settings));
}

void SessionTracker::apply(const Signal &signal, Date at)
{
    const std::size_t source = signal.source.index();
    // An ended turn must return here: going on would create a session for an unknown key.
    if (signal.kind == SignalKind::turnEnded) {
        if (auto it = m_sessions.find(SessionKey{signal.source, signal.sessionID}); it != m_sessions.end())
            forget(it->second.m_slot);
        return;
    }

    auto placed =
        m_sessions.try_emplace(SessionKey{signal.source, signal.sessionID}, SessionState{at, at, {}, false});
    Entry &session = placed.first->second;
    if (placed.second) {
        Slot slot;
        // The newcomer is counted but not yet linked, so the least recent is an older session. At
        // a limit of 256, the 257th raises the count to 257 and drop brings it back to 256.
        if (++m_sessionsPerSource[source] > m_limits.sessionsPerSource) {
            // The least recently heard-from session makes room and hands over its slot. Its dates
            // stay filed: they are at or before the newcomer's, unless the clock went back, and
            // refiling below mends that.
            slot = m_leastRecent[source];
            drop(slot);
        } else if (m_freeSlots.empty()) {
            slot = Slot(m_nodes.size());
            m_nodes.push_back(nullptr);
            m_older.push_back(noSlot);
            m_newer.push_back(noSlot);
        } else {
            slot = m_freeSlots.back();
            m_freeSlots.pop_back();
        }
        m_nodes[slot] = &*placed.first;
        session.m_slot = slot;
    } else {
        unlink(session.m_slot, source);
    }
    linkNewest(session.m_slot, source);

    SessionState &state = session;
    state.lastEventAt = at;
    switch (signal.kind) {
    case SignalKind::promptSubmitted:
        state.awaitingPermission = false;
        state.inFlight.clear();
        break;
    case SignalKind::toolStarted: {
        state.awaitingPermission = false;
        std::string id;
        // A call without an id gets the next number, such as "#1"; the counter is shared by the
        // tracker's sessions, so generated ids don't repeat.
        if (signal.toolID && !signal.toolID->empty())
            id = *signal.toolID;
        else
            id = "#" + std::to_string(++m_anonymousCounter);
        state.inFlight.start(std::move(id), at, m_limits.toolCallsPerSession);
        break;
    }
    case SignalKind::toolFinished:
        state.awaitingPermission = false;
        // A finish that names no known call ends the earliest anonymous one, so a start that came
        // without an id can still be closed.
        if (!signal.toolID || signal.toolID->empty() || !state.inFlight.finish(*signal.toolID))
            state.inFlight.finishEarliestAnonymous();
        break;
    case SignalKind::permissionRequested:
        state.awaitingPermission = true;
        break;
    case SignalKind::turnEnded:
        break;
    }

    refile(session.m_slot);
}

void SessionTracker::prune(Date at)
{
    // Drops the expired sessions and brings the earliest dates up to date, until the earliest is
    // exact: then no session runs out before it.
    while (!m_byExpiry.empty()) {
        const Slot slot = m_byExpiry.earliest();
        const Date expiry = entry(slot).expiry(m_settings);
        // A session filed at 1300 whose expiry is now 1500 is refiled by a prune at 1400 and
        // forgotten by one at 1500.
        if (expiry <= at)
            forget(slot);
        else if (m_byExpiry.earliestDate() < expiry)
            m_byExpiry.update(slot, expiry);
        else
            break;
    }
    // A session left here outlives its calls, so dropping them leaves its expiry as it is.
    const Seconds ceiling = m_settings.toolCeiling;
    while (!m_byEarliestCall.empty() && m_byEarliestCall.earliestDate() + ceiling <= at) {
        const Slot slot = m_byEarliestCall.earliest();
        ToolCallsInFlight &calls = m_nodes[slot]->second.inFlight;
        // The filed date may be older than the earliest call left, so this may drop nothing; the
        // update below still moves the date beyond the loop's condition.
        calls.dropOutlasting(ceiling, at);
        if (const std::optional<Date> earliest = calls.earliestStart())
            m_byEarliestCall.update(slot, *earliest);
        else
            m_byEarliestCall.erase(slot);
    }
}

std::vector<ActiveSession> SessionTracker::activeSessions(Date at) const
{
    std::vector<ActiveSession> active;
    m_byExpiry.forEach([&](Date, Slot slot) {
        const Node &node = *m_nodes[slot];
        if (at < node.second.expiry(m_settings))
            active.push_back({node.first, node.second});
    });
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
    // A filed date is at or before its session's expiry, and the dates below it are at or after
    // it: a subtree whose top is filed at or after the best expiry so far cannot beat it.
    std::optional<Date> next;
    m_byExpiry.descend([&](Date filed, Slot slot) {
        if (next && *next <= filed)
            return false;
        const Date expiry = entry(slot).expiry(m_settings);
        // An expiry at or before `after` is passed over, but the entries below it are still
        // visited.
        if (after < expiry && (!next || expiry < *next))
            next = expiry;
        return true;
    });
    return next;
}

bool SessionTracker::holdsAwake(Date at) const
{
    bool holds = false;
    m_byExpiry.descend([&](Date, Slot slot) {
        holds = holds || at < entry(slot).expiry(m_settings);
        // Once one session holds, further visits return false and the descent ends.
        return !holds;
    });
    return holds;
}

// Settings, limits and the anonymous counter stay, so later generated ids go on from the last
// number.
void SessionTracker::removeAll()
{
    m_sessions.clear();
    m_sessionsPerSource.fill(0);
    m_nodes.clear();
    m_freeSlots.clear();
    m_byExpiry.clear();
    m_byEarliestCall.clear();
    m_older.clear();
    m_newer.clear();
    m_leastRecent.fill(noSlot);
    m_mostRecent.fill(noSlot);
}

void SessionTracker::refile(Slot slot)
{
    // Only an earlier date must be filed at once: a later one waits for pruning.
    const Entry &session = entry(slot);
    const Date expiry = session.expiry(m_settings);
    if (!m_byExpiry.contains(slot))
        m_byExpiry.insert(slot, expiry);
    else if (expiry < m_byExpiry.dateOf(slot))
        m_byExpiry.update(slot, expiry);

    if (const std::optional<Date> earliest = session.inFlight.earliestStart()) {
        if (!m_byEarliestCall.contains(slot))
            m_byEarliestCall.insert(slot, *earliest);
        else if (*earliest < m_byEarliestCall.dateOf(slot))
            m_byEarliestCall.update(slot, *earliest);
    }
}

// The slot comes by value, so it stays good after the entry it was read from is erased. It is
// freed last, when no heap or list names it.
void SessionTracker::forget(Slot slot)
{
    m_byExpiry.erase(slot);
    if (m_byEarliestCall.contains(slot))
        m_byEarliestCall.erase(slot);
    drop(slot);
    m_freeSlots.push_back(slot);
}

void SessionTracker::drop(Slot slot)
{
    const Node &node = *m_nodes[slot];
    const std::size_t source = node.first.source.index();
    unlink(slot, source);
    --m_sessionsPerSource[source];
    m_nodes[slot] = nullptr;
    // Must come last: `node` and the key inside it die here.
    m_sessions.erase(m_sessions.find(node.first));
}

// Expects a slot that is in no list. The former most recent becomes its older neighbour; in an
// empty list the slot becomes both ends.
void SessionTracker::linkNewest(Slot slot, std::size_t source)
{
    m_older[slot] = m_mostRecent[source];
    m_newer[slot] = noSlot;
    (m_older[slot] != noSlot ? m_newer[m_older[slot]] : m_leastRecent[source]) = slot;
    m_mostRecent[source] = slot;
}

// A missing neighbour means the slot was an end, so the list's end moves instead. The slot's own
// links stay stale until linkNewest rewrites them.
void SessionTracker::unlink(Slot slot, std::size_t source)
{
    const Slot older = m_older[slot];
    const Slot newer = m_newer[slot];
    (older != noSlot ? m_newer[older] : m_leastRecent[source]) = newer;
    (newer != noSlot ? m_older[newer] : m_mostRecent[source]) = older;
}

} // namespace stayvant
