/*
 * Drives a SessionTracker with hand-made signals at chosen instants and checks which sessions it
 * keeps, when they expire and what it evicts. No clock is read: times are offsets from t0, passed
 * along with each signal, prune or query. The first tests each pin a few rules with worked numbers
 * under default or explicit settings. The last test feeds one random stream to the tracker and to
 * ReferenceTracker, a slow scan with the same rules, and expectSame compares the two after each
 * step. A rule changed in the tracker therefore has to change in ReferenceTracker as well.
 */
#include "Core/Engine/SessionTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace stayvant;

namespace {

const SignalSource claude = SignalSource::agent(Agent::claude);
const SignalSource cursor = SignalSource::agent(Agent::cursor);
// Whole and half seconds near 1.8e9 are exact in a double, so dates built from them can be
// compared with EXPECT_EQ.
const Date t0{Seconds{1'800'000'000.0}};

// Negative offsets are allowed; ExpiryRules uses them for calls that started before t0.
Date at(double seconds) { return t0 + Seconds{seconds}; }

// The defaults lead to the same key, claude plus "s", so calls that name no session keep acting on
// one session. A tool of nullopt makes the call anonymous.
Signal signal(SignalKind kind, std::string session = "s", std::optional<std::string> tool = std::nullopt,
              SignalSource source = claude)
{
    return Signal{source, kind, std::move(session), std::move(tool)};
}

// at() throws for an absent key instead of adding one, so call this only when the session should
// exist. The reference points into the tracker and must not be used once that session is removed.
const SessionState &state(const SessionTracker &tracker, const std::string &id = "s", SignalSource source = claude)
{
    return tracker.sessions().at(SessionKey{source, id});
}

using enum SignalKind;

// Uses a fresh tracker for each kind, so the key is new each time. Even toolFinished, with no call
// to finish, opens a session; only toolStarted leaves a call in flight and only
// permissionRequested leaves the session waiting.
TEST(SessionTracker, EachKindOnANewKey)
{
    for (SignalKind kind : allSignalKinds) {
        SessionTracker tracker;
        tracker.apply(signal(kind), at(5));
        // Ending a turn removes a session and never opens one, so the map stays empty and state()
        // would throw here.
        if (kind == turnEnded) {
            EXPECT_TRUE(tracker.sessions().empty());
            continue;
        }
        ASSERT_EQ(tracker.sessions().size(), 1u) << rawValue(kind);
        const SessionState &s = state(tracker);
        EXPECT_EQ(s.startedAt, at(5));
        EXPECT_EQ(s.lastEventAt, at(5));
        EXPECT_EQ(s.awaitingPermission, kind == permissionRequested);
        EXPECT_EQ(s.inFlight.size(), kind == toolStarted ? 1u : 0u) << rawValue(kind);
    }
}

// Follows one session through a turn. The expected ends come from the default settings: 300 s of
// idle time and a tool ceiling of 7200 s.
TEST(SessionTracker, WorkedTimeline)
{
    SessionTracker tracker;
    tracker.apply(signal(promptSubmitted), at(0));
    EXPECT_EQ(state(tracker).expiry(tracker.settings()), at(300));
    tracker.apply(signal(toolStarted), at(10));
    EXPECT_EQ(state(tracker).inFlight.count("#1"), 1u);
    // The running call carries the session to 10 + 7200 = 7210, past the idle end of 10 + 300 =
    // 310.
    EXPECT_EQ(state(tracker).expiry(tracker.settings()), at(7210));
    tracker.apply(signal(permissionRequested), at(20));
    // While permission is awaited and not held for, the running call no longer counts: 20 + 300 =
    // 320, although "#1" alone would reach 7210.
    EXPECT_EQ(state(tracker).expiry(tracker.settings()), at(320));
    // With no id given, the finish takes the oldest anonymous call, "#1". It also ends the wait
    // for permission, which leaves only the idle end, 30 + 300 = 330.
    tracker.apply(signal(toolFinished), at(30));
    EXPECT_TRUE(state(tracker).inFlight.empty());
    EXPECT_FALSE(state(tracker).awaitingPermission);
    EXPECT_EQ(state(tracker).expiry(tracker.settings()), at(330));
    EXPECT_EQ(state(tracker).startedAt, at(0));
    tracker.apply(signal(turnEnded), at(40));
    EXPECT_TRUE(tracker.sessions().empty());
}

// Checks expiry() alone on states built by hand, so no tracker rule such as clearing or eviction
// can affect the result.
TEST(SessionTracker, ExpiryRules)
{
    struct Case
    {
        const char *name;
        bool awaiting;
        bool holdWhileAwaiting;
        std::vector<double> toolStarts; // seconds
        double expected;                // seconds; last event at 100
    };
    // With the last event at 100, the idle end is 400 and a held wait ends at 100 + 7200 = 7300,
    // counted from the event and not from the call. Among calls the latest start decides: 50, 90
    // and 20 give 90 + 7200 = 7290. A start at -7000 ends at 200 and loses to the idle end, while
    // -6800 meets it at exactly 400.
    const Case cases[] = {
        {"idle", false, false, {}, 400},
        {"tool in flight", false, false, {50}, 7250},
        {"latest start bounds", false, false, {50, 90, 20}, 7290},
        {"tool ceiling already behind the idle end", false, false, {-7000}, 400},
        {"equal ends", false, false, {-6800}, 400},
        {"awaiting, not held", true, false, {50}, 400},
        {"awaiting, held", true, true, {50}, 7300},
        {"awaiting, held, no tools", true, true, {}, 7300},
    };
    for (const Case &c : cases) {
        SessionState s{at(0), at(100), {}, c.awaiting};
        // Gives each start its own id; a repeated id would overwrite the earlier entry and lose a
        // start.
        int n = 0;
        for (double start : c.toolStarts)
            s.inFlight["t" + std::to_string(n++)] = at(start);
        TrackerSettings settings;
        settings.holdWhileAwaitingPermission = c.holdWhileAwaiting;
        EXPECT_EQ(s.expiry(settings), at(c.expected)) << c.name;
    }
}

TEST(SessionTracker, AnonymousToolCallsShareOneCounter)
{
    SessionTracker tracker;
    tracker.apply(signal(toolStarted, "a"), at(0));
    tracker.apply(signal(toolStarted, "b", std::string()), at(1)); // empty id counts as none
    // An id sent with a leading '#' uses up no number, yet it is later removed as if it were
    // anonymous.
    tracker.apply(signal(toolStarted, "a", std::string("#x")), at(2));
    tracker.apply(signal(toolStarted, "a", std::string("named")), at(3));
    EXPECT_EQ(state(tracker, "a").inFlight.count("#1"), 1u);
    EXPECT_EQ(state(tracker, "b").inFlight.count("#2"), 1u);

    // An id not in flight removes the oldest anonymous call ("#1" before "#x"), never a named one.
    tracker.apply(signal(toolFinished, "a", std::string("unknown")), at(4));
    // A copy, so it shows the calls as they were after this signal and has to be taken again after
    // later ones.
    auto inFlight = state(tracker, "a").inFlight;
    EXPECT_EQ(inFlight.count("#1"), 0u);
    EXPECT_EQ(inFlight.count("#x"), 1u);
    tracker.apply(signal(toolFinished, "a"), at(5));
    tracker.apply(signal(toolFinished, "a"), at(6)); // nothing anonymous left: named call stays
    inFlight = state(tracker, "a").inFlight;
    ASSERT_EQ(inFlight.size(), 1u);
    EXPECT_EQ(inFlight.count("named"), 1u);
    tracker.apply(signal(toolFinished, "a", std::string("named")), at(7));
    EXPECT_TRUE(state(tracker, "a").inFlight.empty());

    // The counter keeps growing after the sessions are gone.
    tracker.removeAll();
    tracker.apply(signal(toolStarted, "c"), at(8));
    EXPECT_EQ(state(tracker, "c").inFlight.count("#3"), 1u);
}

// Starting an id that is already in flight moves its start and adds no second entry. The two
// sessions expected at the end are "s" and "other": the finish opened "other", while the end of
// "never-seen" opened nothing.
TEST(SessionTracker, SameToolIdRestartsAndFinishOnUnknownKeyCreates)
{
    SessionTracker tracker;
    tracker.apply(signal(toolStarted, "s", std::string("t")), at(0));
    tracker.apply(signal(toolStarted, "s", std::string("t")), at(10));
    ASSERT_EQ(state(tracker).inFlight.size(), 1u);
    EXPECT_EQ(state(tracker).inFlight.at("t"), at(10));

    tracker.apply(signal(toolFinished, "other"), at(20));
    EXPECT_TRUE(state(tracker, "other").inFlight.empty());

    tracker.apply(signal(turnEnded, "never-seen"), at(30));
    EXPECT_EQ(tracker.sessions().size(), 2u);
}

// A new prompt drops the calls still in flight, even those that never reported a finish. Otherwise
// "t" would hold the session until 0 + 7200 = 7200 instead of 10 + 300 = 310.
TEST(SessionTracker, PromptClearsToolsAndPermission)
{
    SessionTracker tracker;
    tracker.apply(signal(toolStarted, "s", std::string("t")), at(0));
    tracker.apply(signal(permissionRequested), at(5));
    EXPECT_TRUE(state(tracker).awaitingPermission);
    EXPECT_EQ(state(tracker).inFlight.size(), 1u); // a permission request keeps the calls
    tracker.apply(signal(promptSubmitted), at(10));
    EXPECT_FALSE(state(tracker).awaitingPermission);
    EXPECT_TRUE(state(tracker).inFlight.empty());
    EXPECT_EQ(state(tracker).expiry(tracker.settings()), at(310));
}

// The same id from two sources makes two sessions, so ending one must leave the other alone.
TEST(SessionTracker, SessionsAreKeyedBySourceAndId)
{
    SessionTracker tracker;
    tracker.apply(signal(promptSubmitted, "same", std::nullopt, claude), at(0));
    tracker.apply(signal(promptSubmitted, "same", std::nullopt, cursor), at(1));
    tracker.apply(signal(turnEnded, "same", std::nullopt, claude), at(2));
    ASSERT_EQ(tracker.sessions().size(), 1u);
    EXPECT_EQ(tracker.sessions().begin()->first.source, cursor);
}

// A session is active up to its expiry but not at it. The queries and prune must agree on that
// boundary, or a session could be inactive and yet survive a prune at the same instant.
TEST(SessionTracker, ExpiryAtTheInstantIsOver)
{
    SessionTracker tracker;
    tracker.apply(signal(promptSubmitted), at(0));
    const SessionKey key{claude, "s"};
    EXPECT_TRUE(tracker.isActive(key, at(299.5)));
    EXPECT_FALSE(tracker.isActive(key, at(300)));
    EXPECT_EQ(tracker.activeSessions(at(300)).size(), 0u);
    EXPECT_EQ(tracker.nextExpiry(at(299)), at(300));
    // nextExpiry looks strictly past its argument, so asking at the last expiry yields nothing
    // rather than the same instant again.
    EXPECT_FALSE(tracker.nextExpiry(at(300)));
    EXPECT_TRUE(tracker.holdsAwake(at(299)));
    EXPECT_FALSE(tracker.holdsAwake(at(300)));

    SessionTracker pruned = tracker;
    pruned.prune(at(299.999));
    EXPECT_EQ(pruned.sessions().size(), 1u);
    pruned.prune(at(300));
    EXPECT_TRUE(pruned.sessions().empty());
}

TEST(SessionTracker, PruneDropsStaleToolCallsOfLiveSessions)
{
    // Idle time 300 s, tool ceiling 1000 s, no holding while permission is awaited.
    TrackerSettings settings{Seconds{300}, Seconds{1000}, false};
    SessionTracker tracker(settings);
    tracker.apply(signal(toolStarted, "s", std::string("old")), at(0));
    tracker.apply(signal(toolStarted, "s", std::string("new")), at(900));
    // "old" ends at 0 + 1000 = 1000 and goes, while "new" carries the session to 900 + 1000 =
    // 1900.
    tracker.prune(at(1000)); // "old" reached its ceiling exactly; the session lives on "new"
    ASSERT_EQ(tracker.sessions().size(), 1u);
    EXPECT_EQ(state(tracker).inFlight.count("old"), 0u);
    EXPECT_EQ(state(tracker).inFlight.count("new"), 1u);
    // Pruning is not an event; if it moved lastEventAt, regular pruning would keep a session
    // alive.
    EXPECT_EQ(state(tracker).lastEventAt, at(900));
    tracker.prune(at(1900));
    EXPECT_TRUE(tracker.sessions().empty());
}

// Sessions are listed by first event, not by arrival order or last event. The second "early"
// signal moves only its expiry, to 60 + 300 = 360, so the expiries run middle 320, late 350, early
// 360.
TEST(SessionTracker, ActiveSessionsByStartAndNextExpiry)
{
    SessionTracker tracker;
    EXPECT_TRUE(tracker.activeSessions(at(0)).empty());
    EXPECT_FALSE(tracker.nextExpiry(at(0)));

    tracker.apply(signal(promptSubmitted, "late"), at(50));
    tracker.apply(signal(promptSubmitted, "early"), at(10));
    tracker.apply(signal(promptSubmitted, "middle"), at(20));
    tracker.apply(signal(promptSubmitted, "early"), at(60)); // a later event keeps the start
    auto active = tracker.activeSessions(at(100));
    ASSERT_EQ(active.size(), 3u);
    EXPECT_EQ(active[0].key.id, "early");
    EXPECT_EQ(active[1].key.id, "middle");
    EXPECT_EQ(active[2].key.id, "late");
    EXPECT_EQ(tracker.nextExpiry(at(100)), at(320));
    EXPECT_EQ(tracker.nextExpiry(at(320)), at(350));
    // At 340 "middle" has expired, while "late" and "early" are still active.
    EXPECT_EQ(tracker.activeSessions(at(340)).size(), 2u);
}

// Expiry must follow the current settings, not those in force when the signal came. The waiting
// session ends at 300 by default, at the 600 s ceiling when held, and at the 60 s idle time when
// not.
TEST(SessionTracker, NewSettingsApplyToExistingSessions)
{
    SessionTracker tracker;
    tracker.apply(signal(promptSubmitted), at(0));
    tracker.apply(signal(permissionRequested), at(0));
    EXPECT_EQ(tracker.nextExpiry(at(0)), at(300));
    tracker.setSettings({Seconds{60}, Seconds{600}, true});
    EXPECT_EQ(tracker.nextExpiry(at(0)), at(600));
    tracker.setSettings({Seconds{60}, Seconds{600}, false});
    EXPECT_EQ(tracker.nextExpiry(at(0)), at(60));
}

// The cap counts each source by itself, and a new session beyond it pushes out the one not heard
// from for longest.
TEST(SessionTracker, SessionsPerSourceAreBounded)
{
    SessionTracker tracker;
    const std::size_t cap = SessionTracker::maxSessionsPerSource;
    for (std::size_t i = 0; i < cap; ++i)
        tracker.apply(signal(promptSubmitted, "s" + std::to_string(i)), at(double(i)));
    tracker.apply(signal(promptSubmitted, "s0"), at(1000)); // s0 heard from again: s1 is now the stalest
    tracker.apply(signal(promptSubmitted, "x", std::nullopt, cursor), at(1001)); // other sources unaffected
    tracker.apply(signal(promptSubmitted, "overflow"), at(1002));

    // The extra one is the cursor session, which takes no place among those of claude.
    EXPECT_EQ(tracker.sessions().size(), cap + 1);
    EXPECT_EQ(tracker.sessions().count({claude, "s1"}), 0u);
    EXPECT_EQ(tracker.sessions().count({claude, "s0"}), 1u);
    EXPECT_EQ(tracker.sessions().count({claude, "overflow"}), 1u);
    EXPECT_EQ(tracker.sessions().count({cursor, "x"}), 1u);

    // Ended sessions free their places.
    tracker.apply(signal(turnEnded, "overflow"), at(1003));
    // Ending "overflow" left one place, so "fresh" fits and "s2", by now the stalest, stays. It
    // expired at 2 + 300 = 302 but is still stored, because apply does not prune.
    tracker.apply(signal(promptSubmitted, "fresh"), at(1004));
    EXPECT_EQ(tracker.sessions().count({claude, "s2"}), 1u);
}

// A call beyond the cap replaces the one with the earliest start. Restarting "t0" at 500 makes
// "t1" the earliest, so the anonymous call at 501 pushes out "t1".
TEST(SessionTracker, ToolCallsPerSessionAreBounded)
{
    SessionTracker tracker;
    const std::size_t cap = SessionTracker::maxToolCallsPerSession;
    for (std::size_t i = 0; i < cap; ++i)
        tracker.apply(signal(toolStarted, "s", "t" + std::to_string(i)), at(double(i)));
    tracker.apply(signal(toolStarted, "s", std::string("t0")), at(500)); // a restart is no new call
    EXPECT_EQ(state(tracker).inFlight.size(), cap);
    tracker.apply(signal(toolStarted, "s"), at(501));
    const auto &inFlight = state(tracker).inFlight;
    EXPECT_EQ(inFlight.size(), cap);
    EXPECT_EQ(inFlight.count("t1"), 0u); // the earliest started made room
    EXPECT_EQ(inFlight.count("t0"), 1u);
    EXPECT_EQ(inFlight.count("#1"), 1u);
}

// The tracker's rules as a plain scan over every session and call. Ties fall to the order things
// happened in: among calls started at one instant the first recorded is the earliest, and among
// sessions heard from at one instant the first heard from is the least recent.
struct ReferenceTracker
{
    struct Call
    {
        Date start;
        // Value of moment when the call was stored; it orders calls that share a start.
        std::uint64_t recorded;
    };
    struct Session
    {
        Date startedAt, lastEventAt;
        std::unordered_map<std::string, Call> calls;
        bool awaiting = false;
        // Value of moment at the last signal. Unlike lastEventAt it tells two signals at one
        // instant apart, so the session to evict is never a tie.
        std::uint64_t heard = 0;
    };

    TrackerSettings settings;
    TrackerLimits limits;
    std::unordered_map<SessionKey, Session> sessions;
    // Numbers the anonymous calls of all sessions together and is not reset when the sessions are
    // cleared.
    std::int64_t counter = 0;
    // One rising sequence behind both heard and recorded. Only the order of its values matters, so
    // a started tool may use up two of them.
    std::uint64_t moment = 0;

    // A waiting session ignores its calls and counts from the last event alone. Otherwise the
    // latest of the idle end and each call's ceiling wins, so a call can lengthen a session but
    // never shorten it.
    Date expiry(const Session &s) const
    {
        if (s.awaiting)
            return s.lastEventAt
                   + (settings.holdWhileAwaitingPermission ? settings.toolCeiling : settings.idleTimeout);
        Date end = s.lastEventAt + settings.idleTimeout;
        for (const auto &call : s.calls)
            end = std::max(end, call.second.start + settings.toolCeiling);
        return end;
    }

    // Erases the least entry among those that qualify and does nothing if none do. The less given
    // must leave no ties, or the unspecified order of the hash map would pick the victim.
    template<typename Map, typename Less, typename Pick>
    static void eraseFirst(Map &map, Less less, Pick qualifies)
    {
        auto first = map.end();
        for (auto it = map.begin(); it != map.end(); ++it) {
            // The test against end() must come before less, which would otherwise dereference
            // end().
            if (qualifies(*it) && (first == map.end() || less(it->second, first->second)))
                first = it;
        }
        if (first != map.end())
            map.erase(first);
    }

    // Order matters: an ended turn returns before a session can be created, room is made before a
    // new session goes in, and the session is stamped before its calls change.
    void apply(const Signal &signal, Date at)
    {
        const SessionKey key{signal.source, signal.sessionID};
        if (signal.kind == turnEnded) {
            sessions.erase(key);
            return;
        }
        const auto ofSource = [&](const auto &entry) { return entry.first.source == signal.source; };
        // Only an unknown key can evict. Eviction comes before the insertion, because the newcomer
        // still has heard at 0 and would itself be the least recent.
        if (!sessions.contains(key)) {
            if (std::size_t(std::count_if(sessions.begin(), sessions.end(), ofSource))
                >= limits.sessionsPerSource)
                eraseFirst(
                    sessions, [](const Session &a, const Session &b) { return a.heard < b.heard; }, ofSource);
            sessions[key] = Session{at, at, {}, false, 0};
        }
        Session &s = sessions[key];
        s.lastEventAt = at;
        s.heard = ++moment;
        const auto earlier = [](const Call &a, const Call &b) {
            return a.start < b.start || (a.start == b.start && a.recorded < b.recorded);
        };
        // An empty id counts as none. Keys in calls are therefore never empty, which the front()
        // test below relies on.
        const bool named = signal.toolID && !signal.toolID->empty();
        // Any signal but another request shows that the wait is over, a tool starting or finishing
        // included.
        if (signal.kind != permissionRequested)
            s.awaiting = false;
        if (signal.kind == permissionRequested)
            s.awaiting = true;
        else if (signal.kind == promptSubmitted)
            s.calls.clear();
        else if (signal.kind == toolStarted) {
            // The counter moves only for unnamed calls, so named ones leave no gaps in the
            // numbering.
            const std::string id = named ? *signal.toolID : "#" + std::to_string(++counter);
            // Restarting a known id needs no room, so it must not evict even when the session is
            // full.
            if (!s.calls.contains(id) && s.calls.size() >= limits.toolCallsPerSession)
                eraseFirst(s.calls, earlier, [](const auto &) { return true; });
            // A restart also gets a new recorded value and so goes behind calls stored earlier at
            // the same instant.
            s.calls[id] = Call{at, ++moment};
        } else if (!named || s.calls.erase(*signal.toolID) == 0)
            eraseFirst(s.calls, earlier, [](const auto &call) { return call.first.front() == '#'; });
    }

    // Removing stale calls leaves a surviving session's expiry unchanged under the current
    // settings: they end at or before this instant, and the expiry lies after it.
    void prune(Date at)
    {
        std::erase_if(sessions, [&](const auto &entry) { return expiry(entry.second) <= at; });
        for (auto &entry : sessions) {
            std::erase_if(entry.second.calls,
                          [&](const auto &call) { return call.second.start + settings.toolCeiling <= at; });
        }
    }

    // Sessions that have expired but are not yet pruned are skipped, since their expiry is not
    // after the given instant.
    std::optional<Date> nextExpiry(Date after) const
    {
        std::optional<Date> next;
        for (const auto &entry : sessions) {
            const Date e = expiry(entry.second);
            if (after < e && (!next || e < *next))
                next = e;
        }
        return next;
    }
};

// Compares the stored state first, then the answers to each query at each probe. An ASSERT leaves
// only this function, so the caller has to check for failure itself.
void expectSame(const SessionTracker &tracker, const ReferenceTracker &reference,
                const std::vector<SessionKey> &keys, const std::vector<Date> &probes)
{
    // Equal sizes, plus finding each reference key below, prove that the tracker holds no extra
    // session. The calls are compared the same way.
    ASSERT_EQ(tracker.sessions().size(), reference.sessions.size());
    for (const auto &entry : reference.sessions) {
        const ReferenceTracker::Session &expected = entry.second;
        auto found = tracker.sessions().find(entry.first);
        ASSERT_NE(found, tracker.sessions().end()) << entry.first.id;
        const SessionState &actual = found->second;
        EXPECT_EQ(actual.startedAt, expected.startedAt);
        EXPECT_EQ(actual.lastEventAt, expected.lastEventAt);
        EXPECT_EQ(actual.awaitingPermission, expected.awaiting);
        ASSERT_EQ(actual.inFlight.size(), expected.calls.size()) << entry.first.id;
        for (const auto &call : expected.calls) {
            ASSERT_EQ(actual.inFlight.count(call.first), 1u) << entry.first.id << " " << call.first;
            EXPECT_EQ(actual.inFlight.at(call.first), call.second.start);
        }
        EXPECT_EQ(actual.expiry(tracker.settings()), reference.expiry(expected));
    }
    for (Date probe : probes) {
        std::vector<std::pair<Date, std::string>> expectedActive;
        for (const auto &entry : reference.sessions) {
            if (probe < reference.expiry(entry.second))
                expectedActive.emplace_back(entry.second.startedAt,
                                            std::string(entry.first.source.pathComponent()) + "/"
                                                + entry.first.id);
        }
        // Sessions with the same start may be listed in either order. The start order is checked
        // first, on the list as returned; then both lists are sorted, so such ties do not count as
        // differences.
        std::vector<std::pair<Date, std::string>> active;
        for (const ActiveSession &session : tracker.activeSessions(probe))
            active.emplace_back(session.state.startedAt,
                                std::string(session.key.source.pathComponent()) + "/" + session.key.id);
        EXPECT_TRUE(std::is_sorted(active.begin(), active.end(),
                                   [](const auto &a, const auto &b) { return a.first < b.first; }));
        std::sort(active.begin(), active.end());
        std::sort(expectedActive.begin(), expectedActive.end());
        EXPECT_EQ(active, expectedActive);
        std::vector<bool> isActive, expectedIsActive;
        // The keys include sessions that do not exist at the moment, which must be reported as
        // inactive.
        for (const SessionKey &key : keys) {
            const auto it = reference.sessions.find(key);
            isActive.push_back(tracker.isActive(key, probe));
            expectedIsActive.push_back(it != reference.sessions.end()
                                       && probe < reference.expiry(it->second));
        }
        EXPECT_EQ(isActive, expectedIsActive);
        EXPECT_EQ(tracker.nextExpiry(probe), reference.nextExpiry(probe));
        EXPECT_EQ(tracker.holdsAwake(probe), !expectedActive.empty());
    }
}

// Random signals of every kind over two sources, five session ids and a few tool ids, under small
// limits so that both kinds of eviction happen often; time moves on irregularly, sometimes not at
// all and sometimes exactly onto the next expiry.
TEST(SessionTracker, MatchesAPlainScanOverRandomSignals)
{
    // The fixed seed and the plain modulo make the run repeatable: the standard defines this
    // engine's output, but not that of its distributions.
    std::mt19937_64 random(20261216);
    const auto pick = [&random](std::size_t n) { return std::size_t(random() % n); };
    const SignalSource sources[] = {claude, cursor};
    const std::string sessionIDs[] = {"a", "b", "c", "d", "e"};
    // The first two are both anonymous. "#1" can meet a generated id, and five plain names are
    // more than the three calls a session may hold.
    const std::optional<std::string> toolIDs[] = {std::nullopt, "", "t1", "t2", "t3", "t4", "t5", "#1", "#x"};
    // Repeats are weights: four starts and three finishes in ten let calls pile up to the limit,
    // while one prompt and one ended turn in ten do not clear them too often.
    constexpr SignalKind kinds[] = {promptSubmitted,     toolStarted,  toolStarted,  toolStarted,
                                    toolStarted,         toolFinished, toolFinished, toolFinished,
                                    permissionRequested, turnEnded};
    // The third choice has an idle time longer than the ceiling, so calls go stale while their
    // session lives on.
    const TrackerSettings settingsChoices[] = {{Seconds{20}, Seconds{60}, false},
                                               {Seconds{20}, Seconds{60}, true},
                                               {Seconds{45}, Seconds{30}, false},
                                               {Seconds{5}, Seconds{200}, true}};
    std::vector<SessionKey> keys;
    for (SignalSource source : sources) {
        for (const std::string &id : sessionIDs)
            keys.push_back({source, id});
    }

    ReferenceTracker reference;
    reference.settings = settingsChoices[0];
    reference.limits = TrackerLimits{3, 3};
    SessionTracker tracker(reference.settings, reference.limits);
    Date now = t0;
    for (int step = 0; step < 10'000; ++step) {
        const std::size_t time = pick(10);
        if (time < 3) {
            // the same instant
        } else if (time < 8) {
            now += Seconds{double(pick(1000)) / 100};
        } else if (const auto next = reference.nextExpiry(now); time == 8 && next) {
            // Lands exactly on an expiry, where "before" and "not after" give different answers.
            // With nothing left to expire, this case falls through to the jump below.
            now = *next;
        } else {
            now += Seconds{double(pick(120))};
        }

        // Of 100 steps, about 80 send a signal, 12 prune, 4 change the settings, and one each
        // copies, assigns, moves or empties the tracker.
        const std::size_t action = pick(100);
        if (action < 80) {
            // Braces evaluate the picks from left to right, which keeps the random sequence the
            // same everywhere.
            const Signal s{sources[pick(2)], kinds[pick(std::size(kinds))], sessionIDs[pick(5)],
                           toolIDs[pick(std::size(toolIDs))]};
            tracker.apply(s, now);
            reference.apply(s, now);
        } else if (action < 92) {
            tracker.prune(now);
            reference.prune(now);
        } else if (action < 96) {
            reference.settings = settingsChoices[pick(std::size(settingsChoices))];
            tracker.setSettings(reference.settings);
        } else if (action < 97) {
            SessionTracker copy(tracker);
            EXPECT_EQ(copy, tracker);
            // The run goes on with the copy, so state that was lost or still shared would show in
            // later steps.
            tracker = std::move(copy);
        } else if (action < 98) {
            // Starts with default limits, so the assignment must bring over the limits of three or
            // later evictions will differ.
            SessionTracker assigned;
            assigned = tracker;
            tracker = std::move(assigned);
        } else if (action < 99) {
            SessionTracker moved(std::move(tracker));
            tracker = std::move(moved);
        } else {
            tracker.removeAll();
            // The counter is left alone, as the tracker's own numbering also survives removeAll.
            reference.sessions.clear();
        }

        // Each session's own expiry is probed because that is the instant at which its answers
        // change.
        std::vector<Date> probes{now, now + Seconds{double(pick(300))}};
        for (const auto &entry : reference.sessions)
            probes.push_back(reference.expiry(entry.second));
        expectSame(tracker, reference, keys, probes);
        // Stops at the first difference, since two diverged states would go on failing at each
        // later step.
        if (HasFailure()) {
            ADD_FAILURE() << "the first difference came at step " << step;
            break;
        }
    }
}

} // namespace
