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

class Assertion : public PowerAssertionControlling
{
public:
    std::optional<std::uint32_t> heldAssertionID() const override { return id; }
    void hold(bool, std::string_view why) override
    {
        id = 1;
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

// One evaluation with the given number of agent sessions (spread over the four sources) and 64
// holds of every origin. With the second argument set, every session is ignored, so the reason is
// built from the holds' names.
static void reevaluate(benchmark::State &state)
{
    const int sessionCount = int(state.range(0));
    const bool sessionsIgnored = state.range(1) != 0;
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
        for (int i = 0; i < sessionCount; ++i) {
            const Signal signal{sources[i % 4], SignalKind::toolStarted, "session-" + std::to_string(i),
                                "tool-" + std::to_string(i)};
            tracker.apply(signal, now - Seconds{double(i % 200)});
            if (sessionsIgnored || i % 50 == 0)
                ignored.emplace(SessionKey{signal.source, signal.sessionID}, now);
        }
    });
    model.setIgnoredSessions(std::move(ignored));

    AppModel::Holds holds;
    AppModel::IgnoredHolds ignoredHolds;
    for (int i = 0; i < 64; ++i) {
        const std::string name = "client-" + std::to_string(i % 40);
        const Date until = now + Seconds{60.0 + i};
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
BENCHMARK(reevaluate)->Args({250, 0})->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMicrosecond);
