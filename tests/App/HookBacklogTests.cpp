// Hook events that arrive faster than the main thread takes them: queued up to a bound, refused
// beyond it, and applied in batches exactly as one by one.

#include "ListenerFixture.h"

#include "Core/Listener/HookQueue.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>

using namespace stayvant;
using namespace stayvant::testing;
using namespace std::chrono_literals;

namespace {

struct Hook
{
    std::string request; // the bytes a hook command sends
    Signal signal;
};

// One poster's hooks: its own sessions, so the posters' interleaving cannot change the outcome.
// Tool calls start, some finish, some sessions wait for permission: which hooks were applied shows
// in the calls left in flight.
std::vector<Hook> hooksOfPoster(int poster, int count)
{
    std::vector<Hook> hooks;
    for (int i = 0; i < count; ++i) {
        const int round = i / 16;
        const std::string session = "p" + std::to_string(poster) + "-s" + std::to_string(i % 16);
        std::string_view event = "PreToolUse";
        SignalKind kind = SignalKind::toolStarted;
        int tool = round;
        if (round % 5 == 2) {
            event = "PostToolUse";
            kind = SignalKind::toolFinished;
            tool = round - 2;
        } else if (round % 5 == 3) {
            event = "Notification";
            kind = SignalKind::permissionRequested;
        }
        const std::string toolID = session + "-t" + std::to_string(tool);
        const std::string body = R"({"session_id":")" + session + R"(","tool_use_id":")" + toolID + R"("})";
        std::optional<std::string> signalTool;
        if (kind != SignalKind::permissionRequested)
            signalTool = toolID;
        hooks.push_back({hookRequest(event, body),
                         Signal{SignalSource::agent(Agent::claude), kind, session, signalTool}});
    }
    return hooks;
}

class HookBacklogTest : public ListenerTest
{
public:
    static constexpr int posterCount = 8;
    static constexpr int hooksPerPoster = 2'500; // 20,000 in all

    void SetUp() override
    {
        ListenerTest::SetUp();
        portPlan = freePorts(1);
        port = portPlan[0];
        for (int p = 0; p < posterCount; ++p)
            hooks.push_back(hooksOfPoster(p, hooksPerPoster));
        statuses.assign(posterCount, std::vector<int>(hooksPerPoster, -1));
        next.assign(posterCount, 0);
    }

    // Every poster posts its next hooks, each waiting for the answer before the next, until all are
    // posted or `stop` is set.
    void postUntil(const std::atomic<bool> &stop)
    {
        std::vector<std::thread> posters;
        for (int p = 0; p < posterCount; ++p) {
            posters.emplace_back([this, p, &stop] {
                for (; next[p] < hooksPerPoster && !stop; ++next[p])
                    statuses[p][next[p]] = postRaw(port, hooks[p][next[p]].request);
            });
        }
        for (std::thread &poster : posters)
            poster.join();
    }

    // The tracker after applying, poster by poster and in order, the hooks answered 204.
    SessionTracker appliedOneByOne() const
    {
        SessionTracker tracker(model->tracker().settings());
        for (int p = 0; p < posterCount; ++p) {
            for (int i = 0; i < next[p]; ++i) {
                if (statuses[p][i] == 204)
                    tracker.apply(hooks[p][i].signal, clock.now());
            }
        }
        return tracker;
    }

    int count(int status) const
    {
        int n = 0;
        for (const auto &ofPoster : statuses)
            n += int(std::count(ofPoster.begin(), ofPoster.end(), status));
        return n;
    }

    std::uint16_t port = 0;
    std::vector<std::vector<Hook>> hooks;
    std::vector<std::vector<int>> statuses;
    std::vector<int> next;
};

} // namespace

TEST_F(HookBacklogTest, AStalledMainThreadLosesNothingBelowTheBoundAndCatchesUpInBatches)
{
    make();
    model->start();
    ASSERT_TRUE(waitUntil([&] { return model->listener() == ListenerStatus::listening(port); }));

    // The main thread stalls for a second while the posters run: nothing is applied meanwhile.
    std::atomic<bool> stalled{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(1s);
        stalled = true;
    });
    postUntil(stalled);
    stopper.join();
    const int accepted = count(204);
    const int refused = count(503);
    EXPECT_EQ(accepted + refused, std::accumulate(next.begin(), next.end(), 0))
        << "answers other than 204 and 503";
    EXPECT_LE(accepted, int(HookQueue::capacity));
    // A hook is refused only once the backlog holds as many as the bound allows.
    if (refused > 0) {
        EXPECT_EQ(accepted, int(HookQueue::capacity));
    }
    EXPECT_TRUE(model->activeSessions().empty());

    // The backlog is applied in batches: many hooks to an evaluation.
    const qint64 revisionBefore = model->revision();
    const SessionTracker afterStall = appliedOneByOne();
    ASSERT_TRUE(waitUntil([&] { return model->tracker() == afterStall; }, 30s));
    EXPECT_LE(model->revision() - revisionBefore, accepted / 32 + 1);

    // The rest is posted while the main thread takes hooks as they come.
    const std::atomic<bool> never{false};
    std::atomic<bool> allPosted{false};
    std::thread rest([&] {
        postUntil(never);
        allPosted = true;
    });
    const bool posted = waitUntil([&] { return allPosted.load(); }, 120s);
    rest.join();
    ASSERT_TRUE(posted);
    EXPECT_EQ(count(204) + count(503), posterCount * hooksPerPoster) << "answers other than 204 and 503";
    const SessionTracker expected = appliedOneByOne();
    EXPECT_TRUE(waitUntil([&] { return model->tracker() == expected; }, 30s));
    EXPECT_EQ(model->activeSessions().size(), std::size_t(posterCount * 16));
    EXPECT_TRUE(model->isHoldingAssertion());
    EXPECT_EQ(model->preferences().lastSignal(Agent::claude), clock.now());
}

TEST_F(HookBacklogTest, AFullBacklogIsRefusedWith503AndRetryAfter)
{
    const auto queue = std::make_shared<HookQueue>();
    const QPointer<AppModel> none;
    LocalServer server([&](HTTPRequest request, Responder respond) {
        AppModel::route(none, queue, port, std::move(request), respond);
    });
    server.start(port);
    const std::string request = hooks[0][0].request;
    ASSERT_TRUE(waitUntil([&] { return postRaw(port, request) == 204; }));
    while (queue->size() < HookQueue::capacity)
        queue->add(RequestRouter::ToHook{hooks[0][0].signal, Agent(Agent::claude)});

    RawClient client(port);
    client.send(request);
    EXPECT_EQ(client.receiveUntilClosed(), "HTTP/1.1 503 Service Unavailable\r\nRetry-After: "
                                           "1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // Only hooks wait in the queue: other requests are answered as before.
    EXPECT_EQ(curl(port, "GET", "/nothing").status, 404);
    EXPECT_EQ(queue->size(), HookQueue::capacity);
}
