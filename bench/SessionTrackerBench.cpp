/*
 * Times SessionTracker under two loads: many signals per session followed by a prune, and a steady
 * turnover of more sessions than the tracker keeps for one source. Signals are built before the
 * timed loops, and time is a plain variable moved on 1 ms per signal, so neither string building
 * nor the system clock is measured.
 */
#include "Core/Engine/SessionTracker.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace stayvant;

// 100,000 signals across 1,000 sessions (spread over the four sources, 250 each), then a prune.
static void applyAndPrune(benchmark::State &state)
{
    constexpr int signalCount = 100'000;
    constexpr int sessionCount = 1'000;
    const SignalSource sources[] = {SignalSource::agent(Agent::claude), SignalSource::agent(Agent::cursor),
                                    SignalSource::agent(Agent::codex), SignalSource::verification()};
    constexpr SignalKind cycle[] = {SignalKind::promptSubmitted,     SignalKind::toolStarted,
                                    SignalKind::toolFinished,        SignalKind::toolStarted,
                                    SignalKind::permissionRequested, SignalKind::toolFinished};
    std::vector<Signal> signals;
    signals.reserve(signalCount);
    for (int i = 0; i < signalCount; ++i) {
        // Sessions take turns, 100 steps each: signal 5,003 is step 5 of session 3.
        const int session = i % sessionCount;
        const int step = i / sessionCount;
        std::optional<std::string> tool;
        // For session 7, steps 0 to 5 carry no id, toolu_7_0, toolu_7_1, no id, toolu_7_2 and
        // toolu_7_2.
        if (step % 3 != 0)
            tool = "toolu_" + std::to_string(session) + "_" + std::to_string(step / 2);
        signals.push_back(Signal{sources[session % 4], cycle[step % 6], "session-" + std::to_string(session),
                                 std::move(tool)});
    }
    const Date start{Seconds{1'800'000'000.0}};

    for (auto _ : state) {
        SessionTracker tracker;
        Date now = start;
        for (const Signal &signal : signals) {
            tracker.apply(signal, now);
            now += Seconds{0.001};
        }
        // The signals span 100 s, so at the prune each session was last heard from between 400.001
        // and 401 s ago.
        tracker.prune(now + Seconds{400});
        benchmark::DoNotOptimize(tracker.sessions().size());
    }
    state.SetItemsProcessed(state.iterations() * signalCount);
    // kIsRate divides the signal count by the elapsed time and kInvert turns that over, giving
    // seconds per signal.
    state.counters["time_per_signal"] = benchmark::Counter(
        double(state.iterations()) * signalCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(applyAndPrune)->Unit(benchmark::kMillisecond);

// Signals to 10,000 sessions of one source in turn: past the per-source bound, every signal pushes
// out the least recently heard-from session.
static void applyWithEviction(benchmark::State &state)
{
    constexpr int sessionCount = 10'000;
    std::vector<Signal> signals;
    signals.reserve(sessionCount);
    for (int i = 0; i < sessionCount; ++i) {
        signals.push_back(Signal{SignalSource::agent(Agent::claude), SignalKind::toolStarted,
                                 "session-" + std::to_string(i), "toolu_" + std::to_string(i)});
    }
    SessionTracker tracker;
    Date now{Seconds{1'800'000'000.0}};
    for (const Signal &signal : signals) // full from the start
        tracker.apply(signal, now);

    // Both tracker and now carry over between iterations; resetting now alone would send the
    // tracker signals older than those it already holds.
    for (auto _ : state) {
        for (const Signal &signal : signals) {
            tracker.apply(signal, now);
            now += Seconds{0.001};
        }
        benchmark::DoNotOptimize(tracker.sessions().size());
    }
    state.SetItemsProcessed(state.iterations() * sessionCount);
    state.counters["time_per_signal"] = benchmark::Counter(
        double(state.iterations()) * sessionCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(applyWithEviction)->Unit(benchmark::kMillisecond);
