#include "Core/App/AppModel.h"
#include "Core/App/EditionFeatures.h"
#include "Core/Integrations/FolderAccess.h"
#include "Platform/LoginItem.h"
#include "Platform/UserDefaults.h"
#include "Platform/WakeAlarm.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace stayvant;

namespace {

class Edition : public EditionFeatures
{
public:
    std::unique_ptr<FolderAccess> makeFolderAccess() override
    {
        return std::make_unique<UnrestrictedFolderAccess>();
    }
};

// Only remembers that it is held, through a fixed ID, so no request to the system is part of the
// timing.
class Assertion : public PowerAssertionControlling
{
public:
    std::optional<std::uint32_t> heldAssertionID() const override { return id; }
    void hold(bool, std::string_view why) override
    {
        id = 1;
        // Keeps the compiler from dropping the work that builds the reason, which nothing else
        // here reads.
        benchmark::DoNotOptimize(why.data());
    }
    void release() override { id.reset(); }
    std::optional<std::uint32_t> id;
};

class NoLoginItem : public LoginItem
{
public:
    Status status() const override { return Status::notRegistered; }
    bool registerItem() override { return false; }
    bool unregisterItem() override { return false; }
};

} // namespace

// One evaluation with the given number of agent sessions (spread over the four sources), each with
// the given number of tool calls in flight, and 64 holds of every origin. With the third argument
// set, every session is ignored, so the reason is built from the holds' names.
static void reevaluate(benchmark::State &state)
{
    const int sessionCount = int(state.range(0));
    const int callsPerSession = int(state.range(1));
    const bool sessionsIgnored = state.range(2) != 0;
    // The model's clock returns this same instant on each call, so no hold comes closer to its end
    // however long the benchmark runs.
    const Date now{Seconds{1'800'000'000.0}};
    InMemoryUserDefaults defaults;
    AppModelServices services;
    services.wakeAlarm = std::make_unique<FakeWakeAlarm>();
    services.loginItem = std::make_shared<NoLoginItem>();
    services.runningApplications = std::make_shared<ProcRunningApplications>();
    services.home = "/nonexistent-home";
    AppModel model(
        std::make_shared<Edition>(), Preferences(defaults), std::make_unique<Assertion>(),
        [now] { return now; }, std::move(services));

    const SignalSource sources[] = {SignalSource::agent(Agent::claude), SignalSource::agent(Agent::cursor),
                                    SignalSource::agent(Agent::codex), SignalSource::verification()};
    AppModel::IgnoredSessions ignored;
    model.modifyTracker([&](SessionTracker &tracker) {
        // Calls arrive interleaved across the sessions, as they would from agents working at once.
        for (int call = 0; call < callsPerSession; ++call) {
            for (int i = 0; i < sessionCount; ++i) {
                // Each call has its own ID and no finishing signal follows, so the calls pile up
                // as work in flight.
                const Signal signal{sources[i % 4], SignalKind::toolStarted, "session-" + std::to_string(i),
                                    "toolu_" + std::to_string(i) + "_" + std::to_string(call)};
                // Later calls of a session get later times, all of them before now. With 256
                // calls, session 205 starts its first 5.256 s ago and its last 5.001 s ago.
                tracker.apply(signal, now - Seconds{double(i % 200) + 0.001 * (callsPerSession - call)});
                // Checked on the first call only, so a session is added once. Without the flag
                // every 50th is ignored: 5 of 250 sessions, 21 of 1024.
                if (call == 0 && (sessionsIgnored || i % 50 == 0))
                    ignored.emplace(SessionKey{signal.source, signal.sessionID}, now);
            }
        }
    });
    model.setIgnoredSessions(std::move(ignored));

    AppModel::Holds holds;
    AppModel::IgnoredHolds ignoredHolds;
    for (int i = 0; i < 64; ++i) {
        // The 64 holds share 40 names, so the first 24 names occur twice, each time under two
        // different origins.
        const std::string name = "client-" + std::to_string(i % 40);
        const Date until = now + Seconds{60.0 + i};
        // Rotates the origins: 22 MCP, 21 terminal and 21 edition holds. The first two kinds end
        // 60 to 123 s after now; edition holds use the distant future.
        switch (i % 3) {
        case 0:
            holds.emplace("mcp-" + std::to_string(i),
                          ExternalHold{ExternalHold::MCP{}, name, "reason", now, until});
            break;
        case 1:
            holds.emplace(HoldKey::terminal(std::to_string(i)),
                          ExternalHold{ExternalHold::Terminal{}, name, std::nullopt, now, until});
            break;
        default:
            holds.emplace(HoldKey::edition(std::to_string(i)),
                          ExternalHold{ExternalHold::Edition{"", "", "Watching " + name}, name, std::nullopt,
                                       now, distantFuture});
        }
        if (i % 8 == 0)
            ignoredHolds.insert(HoldKey::terminal(std::to_string(i)));
    }
    model.setExternalHolds(std::move(holds));
    model.setIgnoredHolds(std::move(ignoredHolds));

    for (auto _ : state)
        model.reevaluate();
}
// The rows vary one thing at a time from 1024 sessions with one call each: fewer sessions, 256
// calls per session (262144 signals in all), or every session ignored.
BENCHMARK(reevaluate)
    ->ArgNames({"sessions", "calls", "ignored"})
    ->Args({250, 1, 0})
    ->Args({1024, 1, 0})
    ->Args({1024, 256, 0})
    ->Args({1024, 1, 1})
    ->Unit(benchmark::kMicrosecond);
