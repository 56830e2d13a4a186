/*
 * Measures how fast JSONValue parses and writes a large settings text, and how fast two nlohmann
 * types parse the same text. The text is generated once, on first use, and shared by the four
 * benchmarks. Each reports a byte rate based on that text's size, so the figures can be compared
 * directly.
 */
#include "Core/Integrations/HookCommand.h"
#include "Core/Integrations/JSONValue.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

using namespace stayvant;

namespace {

// A settings file of about 1 MB as agents' users keep them, pretty-printed: permission lists, an
// environment, hook groups with long commands, and per-project records with numbers of every
// spelling, escapes and non-ASCII text.
std::string settingsLikeDocument()
{
    std::string text = "{\n  \"model\": \"opus\",\n  \"permissions\": {\n    \"allow\": [\n";
    for (int i = 0; i < 1500; ++i)
        text += "      \"Bash(npm run test:" + std::to_string(i) + ":*)\",\n";
    // Generated entries all end in a comma, which JSON forbids after the last one, so each
    // generated list is closed by a fixed entry without a comma; LAST, Stop and the empty project
    // below serve the same end.
    text += "      \"Read(~/.zshrc)\"\n    ],\n    \"deny\": []\n  },\n  \"env\": {\n";
    for (int i = 0; i < 500; ++i)
        text += "    \"VARIABLE_" + std::to_string(i) + "\": \"C:\\\\tools\\\\bin;/usr/local/bin/"
                + std::to_string(i) + "\",\n";
    text += "    \"LAST\": \"1\"\n  },\n  \"hooks\": {\n";
    for (int i = 0; i < 300; ++i) {
        text +=
            "    \"Event" + std::to_string(i) + "\": [\n      {\n        \"matcher\": \"Bash|Edit|Write\",\n";
        text += "        \"hooks\": [\n          {\n            \"type\": \"command\",\n            "
                "\"command\": \"";
        // The command is inserted as returned, so it must already be valid inside a JSON string.
        text += HookCommand::command(49137, SignalSource::agent(Agent::claude), "Event" + std::to_string(i));
        text += "\",\n            \"timeout\": 5\n          }\n        ]\n      }\n    ],\n";
    }
    text += "    \"Stop\": []\n  },\n  \"projects\": [\n";
    // The last record starts below 1,048,176 bytes and is under 300 bytes long, so the finished
    // text ends just short of 1 MiB (1,048,576).
    for (int i = 0; text.size() < (1u << 20) - 400; ++i) {
        text += "    {\n      \"path\": \"/home/ann/src/proj\\u00e9t-" + std::to_string(i) + "\",\n";
        text += "      \"lastCost\": 1.25e-3,\n      \"tokens\": " + std::to_string(i * 7919) + ",\n";
        text += "      \"ratio\": -0.0,\n      \"trusted\": true,\n      \"note\": null,\n";
        text += "      \"title\": \"Zürich – 東京 \\\"quoted\\\"\\n\\tline\",\n";
        text += "      \"history\": [1, 2.50, 1E40, [], {}, \"x\"]\n    },\n";
    }
    text += "    {}\n  ]\n}\n";
    return text;
}

const std::string &document()
{
    static const std::string text = settingsLikeDocument();
    return text;
}

void parseJSONValue(benchmark::State &state)
{
    for (auto _ : state) {
        auto result = JSONValue::parse(document());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}
BENCHMARK(parseJSONValue)->Unit(benchmark::kMillisecond);

void writeJSONValue(benchmark::State &state)
{
    // std::get throws if the text did not parse, so a mistake in the generator stops the run
    // instead of timing an error value.
    const JSONValue value = std::get<JSONValue>(JSONValue::parse(document()));
    for (auto _ : state) {
        std::string text = value.serialized("  ");
        benchmark::DoNotOptimize(text);
    }
    // Counts the size of the source text, not of the text written, to keep the rate on the same
    // basis as the parse benchmarks.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}
BENCHMARK(writeJSONValue)->Unit(benchmark::kMillisecond);

// The same bytes through nlohmann-json, for comparison: it converts numbers and (json) sorts keys.
void parseNlohmannJSON(benchmark::State &state)
{
    for (auto _ : state) {
        auto value = nlohmann::json::parse(document());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}
BENCHMARK(parseNlohmannJSON)->Unit(benchmark::kMillisecond);

// ordered_json keeps members in a vector in file order and finds keys by linear search, so large
// objects such as the 501 members of env weigh on this run.
void parseNlohmannOrderedJSON(benchmark::State &state)
{
    for (auto _ : state) {
        auto value = nlohmann::ordered_json::parse(document());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}
BENCHMARK(parseNlohmannOrderedJSON)->Unit(benchmark::kMillisecond);

} // namespace
