/*
 * Times one hook POST held in memory, first the parse alone, then the parse followed by route
 * lookup and id extraction. Both benchmarks build the same request before their timed loop and
 * feed it whole to a new parser in each iteration, so the gap between their times is the cost of
 * routing and extraction.
 */
#include "Core/Listener/HookRoute.h"
#include "Core/Listener/PayloadExtractor.h"
#include "Core/Listener/HTTPRequestParser.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace stayvant;

namespace {

// A Claude Code PostToolUse hook as curl posts it: about 600 bytes.
std::string postToolUseRequest()
{
    const std::string body =
        R"({"session_id":"3f1c9a52-8d4e-4b7a-9c2e-51a0f7d6be21","transcript_path":"/home/dev/.claude/projects/)"
        R"(-home-dev-src-app/3f1c9a52-8d4e-4b7a-9c2e-51a0f7d6be21.jsonl","cwd":"/home/dev/src/app",)"
        R"("permission_mode":"default","hook_event_name":"PostToolUse","tool_name":"Bash","tool_input":)"
        R"({"command":"cmake --build build && ctest --test-dir build","description":"Build and test"},)"
        R"("tool_response":{"stdout":"100% tests passed","stderr":"","interrupted":false},)"
        R"("tool_use_id":"toolu_01HXk3vQ8bJ2mZp7Rt5YwN9c"})";
    // The length is taken from the body itself, so the head stays right when the JSON above is
    // edited.
    return "POST /vantorel/v1/claude/PostToolUse HTTP/1.1\r\nHost: 127.0.0.1:49137\r\n"
           "User-Agent: curl/7.88.1\r\nAccept: */*\r\nContent-Type: application/json\r\nContent-Length: "
           + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void parseHookRequest(benchmark::State &state)
{
    const std::string raw = postToolUseRequest();
    for (auto _ : state) {
        // A parser keeps what it has been fed, so each iteration needs its own.
        HTTPRequestParser parser;
        auto outcome = parser.feed(raw);
        benchmark::DoNotOptimize(outcome);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * raw.size()));
    state.counters["bytes"] = double(raw.size());
}
BENCHMARK(parseHookRequest);

// What the hook path does with a request: parse, route, read the ids.
void parseRouteAndExtract(benchmark::State &state)
{
    const std::string raw = postToolUseRequest();
    for (auto _ : state) {
        HTTPRequestParser parser;
        auto outcome = parser.feed(raw);
        // request() is a pointer and is followed here without a test: the sample must stay a
        // complete request that one feed() accepts.
        auto route = HookRoute::fromPath(outcome.request()->path);
        auto ids = PayloadExtractor::extract(outcome.request()->body);
        benchmark::DoNotOptimize(route);
        benchmark::DoNotOptimize(ids);
    }
}
BENCHMARK(parseRouteAndExtract);

} // namespace
