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
using stayvant::testing::fixtureInputs;
using stayvant::testing::TemporaryFolder;

namespace {

// Our hook commands per event, and the document without them (what is the user's); an "error"
// member when the parser refuses the file.
constexpr std::string_view reader = R"py(
import json, re, sys, tomllib
try:
    document = tomllib.load(open(sys.argv[1], "rb"))
except Exception as error:
    print(json.dumps({"error": str(error)}))
    sys.exit(0)
ours = re.compile(r"http://127\.0\.0\.1:\d+/vantorel/v1/(claude|cursor|codex|test)(/|\s|$)")
commands = {}
hooks = document.get("hooks", {})
for event, groups in list(hooks.items()):
    if event == "state" or not isinstance(groups, list):
        continue
    kept = []
    for group in groups:
        handlers = group.get("hooks", [])
        mine = [h for h in handlers if ours.search(h.get("command", ""))]
        if mine:
            commands.setdefault(event, []).extend(h["command"] for h in mine)
        rest = [h for h in handlers if h not in mine]
        if mine and not rest and set(group) <= {"hooks", "matcher"}:
            continue
        kept.append(dict(group, hooks=rest) if mine else group)
    if kept:
        hooks[event] = kept
    else:
        del hooks[event]
if "hooks" in document and not hooks:
    del document["hooks"]
print(json.dumps({"commands": commands, "theirs": document}, default=str))
)py";

// Writes the script and the text into a temporary folder, runs the script with python3 and parses
// what it prints. A file the parser refuses comes back as an object with an "error" member, so
// callers test for "theirs" before comparing anything.
nlohmann::json parsedByTOML(const std::string &text)
{
    // The folder must outlive the child process, which opens both files by path.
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
    // fread returns 0 only at the end of the output or on an error, so short reads just go round
    // again. Draining the pipe before closing it keeps the script from being cut off in the middle
    // of its output.
    while (const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), count);
    ::pclose(pipe);
    // With exceptions off, empty or broken output, such as from a missing interpreter, gives a
    // discarded value. That holds no "theirs", so the caller's ASSERT stops there.
    return nlohmann::json::parse(output, nullptr, false);
}

// Whatever a valid config.toml holds, what we write is valid TOML, holds our hook once per event,
// and reads as the user's own settings once our hooks are taken out.
TEST(CodexTOMLParser, EveryFileWeWriteReadsAsTheUsersOwnPlusOurHooks)
{
    const CodexTOMLFormat toml(HookCatalog::codex, SignalSource::agent(Agent::codex));
    std::vector<std::string> inputs = fixtureInputs("codex", ".toml");
    // The empty name stands for an empty document, the case of a user who has no settings yet; it
    // is not looked up as a fixture.
    inputs.insert(inputs.begin(), "");
    for (const std::string &name : inputs) {
        SCOPED_TRACE(name);
        const std::string input = name.empty() ? std::string() : fixture(name);
        // Hooks of ours already in the fixture are taken out by the reader, so "before" and
        // "after" compare only the user's part.
        const nlohmann::json before = parsedByTOML(input);
        ASSERT_TRUE(before.contains("theirs")) << before.dump();

        const HookFileResult installed = toml.install(49137, input);
        // A refusal is accepted for one reason only, and then there is no output to check. Any
        // other error text fails the test.
        if (const auto *error = std::get_if<HookFormatError>(&installed)) {
            EXPECT_EQ(error->text, CodexTOMLFormat::handlersWithoutGroupText) << "refused a valid file";
            continue;
        }
        const std::string &output = std::get<std::string>(installed);
        const nlohmann::json after = parsedByTOML(output);
        ASSERT_TRUE(after.contains("theirs")) << after.dump() << "\n" << output;
        EXPECT_EQ(after["theirs"], before["theirs"]);
        for (const HookEvent &event : HookCatalog::codex) {
            const std::string ours =
                HookCommand::command(49137, SignalSource::agent(Agent::codex), event.name);
            // The braces make a one-element array, so a hook written twice fails just as a missing
            // one does: a missing event yields null, which equals no array.
            EXPECT_EQ(after["commands"].value(std::string(event.name), nlohmann::json()),
                      nlohmann::json{ours})
                << event.name;
        }

        // Removal starts from the installed text, not from the input, so this is the full round
        // trip. When it gives text, no command of ours may be left for any event.
        if (const auto removed = toml.remove(output); std::holds_alternative<std::string>(removed)) {
            const nlohmann::json gone = parsedByTOML(std::get<std::string>(removed));
            ASSERT_TRUE(gone.contains("theirs")) << gone.dump();
            EXPECT_EQ(gone["theirs"], before["theirs"]);
            EXPECT_EQ(gone["commands"], nlohmann::json::object());
        }
    }
}

} // namespace
