// What the TOML format writes must be read by a real TOML parser the way we mean it.
#include "Core/Integrations/CodexTOMLFormat.h"

#include "tests/Integrations/HookFileFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>

using namespace stayvant;
using stayvant::testing::bytesOf;
using stayvant::testing::fixture;
using stayvant::testing::TemporaryFolder;

namespace {

// Every hook command per event, as the parser reads them; an "error" member when it refuses.
constexpr std::string_view reader = R"(
import json, sys, tomllib
try:
    document = tomllib.load(open(sys.argv[1], "rb"))
except Exception as error:
    print(json.dumps({"error": str(error)}))
    sys.exit(0)
commands = {}
for event, groups in document.get("hooks", {}).items():
    for group in groups:
        for hook in group.get("hooks", []):
            commands.setdefault(event, []).append(hook.get("command"))
print(json.dumps({"commands": commands}))
)";

nlohmann::json parsedByTOML(const std::string &text)
{
    TemporaryFolder folder;
    stayvant::testing::writeFile(folder / "reader.py", reader);
    stayvant::testing::writeFile(folder / "config.toml", text);
    const std::string call =
        "/usr/bin/python3 " + (folder / "reader.py").string() + " " + (folder / "config.toml").string();
    FILE *pipe = ::popen(call.c_str(), "r");
    if (!pipe)
        return {{"error", "python3 did not start"}};
    std::string output;
    std::array<char, 4096> buffer;
    while (const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), count);
    ::pclose(pipe);
    return nlohmann::json::parse(output, nullptr, false);
}

TEST(CodexTOMLParser, AcceptsEveryFileWeWrite)
{
    const CodexTOMLFormat toml(HookCatalog::codex, SignalSource::agent(Agent::codex));
    for (const std::string name : {"", "config", "legacy", "both-blocks", "hand-made", "crlf", "unpaired"}) {
        SCOPED_TRACE(name);
        const std::string input = name.empty() ? std::string() : fixture("codex/" + name + ".toml");
        const auto installed = bytesOf(toml.install(49137, input));
        ASSERT_TRUE(installed);
        const nlohmann::json read = parsedByTOML(*installed);
        ASSERT_TRUE(read.contains("commands")) << read.dump() << "\n" << *installed;
        for (const HookEvent &event : HookCatalog::codex) {
            const std::string ours =
                HookCommand::command(49137, SignalSource::agent(Agent::codex), event.name);
            const nlohmann::json commands =
                read["commands"].value(std::string(event.name), nlohmann::json::array());
            EXPECT_EQ(std::count(commands.begin(), commands.end(), ours), 1) << event.name;
        }

        if (const auto removed = toml.remove(*installed); std::holds_alternative<std::string>(removed)) {
            EXPECT_TRUE(parsedByTOML(std::get<std::string>(removed)).contains("commands"));
        }
    }
}

} // namespace
