#include "Core/Engine/SessionTracker.h"

#include <gtest/gtest.h>

using namespace stayvant;

namespace {

const SignalSource claude = SignalSource::agent(Agent::claude);
const SignalSource cursor = SignalSource::agent(Agent::cursor);
const Date t0{Seconds{1'800'000'000.0}};

Date at(double seconds) { return t0 + Seconds{seconds}; }

Signal signal(SignalKind kind, std::string session = "s", std::optional<std::string> tool = std::nullopt,
              SignalSource source = claude)
{
    return Signal{source, kind, std::move(session), std::move(tool)};
}

const SessionState &state(const SessionTracker &tracker, const std::string &id = "s", SignalSource source = claude)
{
    return tracker.sessions().at(SessionKey{source, id});
}

using enum SignalKind;

TEST(SessionTracker, EachKindOnANewKey)
{
    for (SignalKind kind : allSignalKinds) {
        SessionTracker tracker;
        tracker.apply(signal(kind), at(5));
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

TEST(SessionTracker, WorkedTimeline)
{
    SessionTracker tracker;
    tracker.apply(signal(promptSubmitted), at(0));
    EXPECT_EQ(state(tracker).expiry(tracker.settings()), at(300));
    tracker.apply(signal(toolStarted), at(10));
    EXPECT_EQ(state(tracker).inFlight.count("#1"), 1u);
    EXPECT_EQ(state(tracker).expiry(tracker.settings()), at(7210));
    tracker.apply(signal(permissionRequested), at(20));
    EXPECT_EQ(state(tracker).expiry(tracker.settings()), at(320));
    tracker.apply(signal(toolFinished), at(30));
    EXPECT_TRUE(state(tracker).inFlight.empty());
    EXPECT_FALSE(state(tracker).awaitingPermission);
    EXPECT_EQ(state(tracker).expiry(tracker.settings()), at(330));
    EXPECT_EQ(state(tracker).startedAt, at(0));
    tracker.apply(signal(turnEnded), at(40));
    EXPECT_TRUE(tracker.sessions().empty());
}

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
    tracker.apply(signal(toolStarted, "a", std::string("#x")), at(2));
    tracker.apply(signal(toolStarted, "a", std::string("named")), at(3));
    EXPECT_EQ(state(tracker, "a").inFlight.count("#1"), 1u);
    EXPECT_EQ(state(tracker, "b").inFlight.count("#2"), 1u);

    // An id not in flight removes the oldest anonymous call ("#1" before "#x"), never a named one.
    tracker.apply(signal(toolFinished, "a", std::string("unknown")), at(4));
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

TEST(SessionTracker, SessionsAreKeyedBySourceAndId)
{
    SessionTracker tracker;
    tracker.apply(signal(promptSubmitted, "same", std::nullopt, claude), at(0));
    tracker.apply(signal(promptSubmitted, "same", std::nullopt, cursor), at(1));
    tracker.apply(signal(turnEnded, "same", std::nullopt, claude), at(2));
    ASSERT_EQ(tracker.sessions().size(), 1u);
    EXPECT_EQ(tracker.sessions().begin()->first.source, cursor);
}

TEST(SessionTracker, ExpiryAtTheInstantIsOver)
{
    SessionTracker tracker;
    tracker.apply(signal(promptSubmitted), at(0));
    const SessionKey key{claude, "s"};
    EXPECT_TRUE(tracker.isActive(key, at(299.5)));
    EXPECT_FALSE(tracker.isActive(key, at(300)));
    EXPECT_EQ(tracker.activeSessions(at(300)).size(), 0u);
    EXPECT_EQ(tracker.nextExpiry(at(299)), at(300));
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
    TrackerSettings settings{Seconds{300}, Seconds{1000}, false};
    SessionTracker tracker(settings);
    tracker.apply(signal(toolStarted, "s", std::string("old")), at(0));
    tracker.apply(signal(toolStarted, "s", std::string("new")), at(900));
    tracker.prune(at(1000)); // "old" reached its ceiling exactly; the session lives on "new"
    ASSERT_EQ(tracker.sessions().size(), 1u);
    EXPECT_EQ(state(tracker).inFlight.count("old"), 0u);
    EXPECT_EQ(state(tracker).inFlight.count("new"), 1u);
    EXPECT_EQ(state(tracker).lastEventAt, at(900));
    tracker.prune(at(1900));
    EXPECT_TRUE(tracker.sessions().empty());
}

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
    EXPECT_EQ(tracker.activeSessions(at(340)).size(), 2u);
}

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

TEST(SessionTracker, SessionsPerSourceAreBounded)
{
    SessionTracker tracker;
    const std::size_t cap = SessionTracker::maxSessionsPerSource;
    for (std::size_t i = 0; i < cap; ++i)
        tracker.apply(signal(promptSubmitted, "s" + std::to_string(i)), at(double(i)));
    tracker.apply(signal(promptSubmitted, "s0"), at(1000)); // s0 heard from again: s1 is now the stalest
    tracker.apply(signal(promptSubmitted, "x", std::nullopt, cursor), at(1001)); // other sources unaffected
    tracker.apply(signal(promptSubmitted, "overflow"), at(1002));

    EXPECT_EQ(tracker.sessions().size(), cap + 1);
    EXPECT_EQ(tracker.sessions().count({claude, "s1"}), 0u);
    EXPECT_EQ(tracker.sessions().count({claude, "s0"}), 1u);
    EXPECT_EQ(tracker.sessions().count({claude, "overflow"}), 1u);
    EXPECT_EQ(tracker.sessions().count({cursor, "x"}), 1u);

    // Ended sessions free their places.
    tracker.apply(signal(turnEnded, "overflow"), at(1003));
    tracker.apply(signal(promptSubmitted, "fresh"), at(1004));
    EXPECT_EQ(tracker.sessions().count({claude, "s2"}), 1u);
}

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

} // namespace
