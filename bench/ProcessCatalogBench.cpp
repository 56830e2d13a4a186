// The process picker's work: grouping a listing of 1,000 processes, and listing the real /proc
// with 1,000 extra sleeping children, with and without the previous listing as its cache.

#include "DirectFeatures/ProcessCatalog.h"

#include <benchmark/benchmark.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace stayvant;

namespace {

std::vector<RunningProcess> syntheticListing()
{
    const char *programs[] = {"make", "zsh", "node", "vim", "cargo", "python3.12", "firefox-esr", "gvfsd"};
    std::vector<RunningProcess> listing;
    for (int i = 0; i < 1000; ++i) {
        RunningProcess process;
        process.pid = 1000 + i;
        process.parentPID = i % 10 == 0 ? 1 : 1000 + (i / 10) * 10; // shells with nine children each
        process.program = i % 10 == 0 ? "zsh" : programs[i % 8];
        process.command = process.program;
        process.executable = (i % 8 == 7 ? "/usr/libexec/" : "/usr/bin/") + process.program;
        process.arguments = {"--flag", "some/file/name-" + std::to_string(i)};
        process.hasTerminal = i % 3 != 0;
        process.startedAt = 1'800'000'000.0 + i;
        if (i % 8 == 6) {
            process.appName = "Firefox " + std::to_string(i);
            process.bundleID = "firefox-esr";
            process.isApp = true;
        }
        listing.push_back(std::move(process));
    }
    return listing;
}

void groupListing(benchmark::State &state, const char *query)
{
    const std::vector<RunningProcess> listing = syntheticListing();
    for (auto _ : state)
        benchmark::DoNotOptimize(ProcessCatalog::group(listing, query, {}, 1, "en"));
}
BENCHMARK_CAPTURE(groupListing, noQuery, "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(groupListing, ma, "ma")->Unit(benchmark::kMicrosecond);

// 1,000 sleeping children for the listings below; they go with the process.
struct Sleepers
{
    Sleepers()
    {
        for (int i = 0; i < 1000; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::execlp("sleep", "sleep", "3600", static_cast<char *>(nullptr));
                ::_exit(127);
            }
            pids.push_back(pid);
        }
        ::usleep(500'000); // let them exec, so they are listed as sleep
    }
    ~Sleepers()
    {
        for (const pid_t pid : pids)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : pids)
            ::waitpid(pid, nullptr, 0);
    }
    std::vector<pid_t> pids;
};

Sleepers &sleepers()
{
    static Sleepers children;
    return children;
}

void listProcesses(benchmark::State &state)
{
    sleepers();
    const ProcProcessTable table;
    const bool warm = state.range(0) != 0;
    const bool enrich = state.range(1) != 0;
    ProcessCatalog::Cache cache;
    if (warm) {
        for (const RunningProcess &process : ProcessCatalog::list(table, {}))
            cache.emplace(process.id(), process);
    }
    const ApplicationIndex index;
    for (auto _ : state) {
        auto listing = ProcessCatalog::list(table, cache);
        if (enrich)
            listing = ProcessCatalog::enrich(std::move(listing), table, index);
        benchmark::DoNotOptimize(listing);
    }
}
// Cold: every process read in full. Warm: the previous listing as the cache. Then with the
// control groups read for the enrichment.
BENCHMARK(listProcesses)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"warm", "cgroups"})
    ->Unit(benchmark::kMillisecond);

} // namespace
