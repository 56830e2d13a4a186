/*
 * Runs two grouped hook formats and the Cursor format through install, remove, inspect and
 * addedText, on fixture files and on inline JSON. The formats are constants shared by the tests.
 * They take a file as optional bytes, where nullopt means that there is no file, and answer with
 * complete new contents, an inspection or a HookFormatError. One call's output is often the next
 * call's input, so the tests pin repeatability and what stays behind as well as layout. Results
 * are read back with ordered_json where key order matters and with JSONValue where duplicate keys
 * do.
 */
#include "Core/Integrations/AgentIntegration.h"
#include "Core/Integrations/CursorJSONHooks.h"
#include "Core/Integrations/GroupedJSONHooks.h"
#include "Core/Integrations/JSONHookFile.h"

#include "tests/Integrations/HookFileFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace stayvant;
using stayvant::testing::bytesOf;
using stayvant::testing::errorOf;
using stayvant::testing::fixture;
using stayvant::testing::inspectionOf;
using stayvant::testing::strictJSONError;
using stayvant::testing::withCommands;

namespace {

// UnchangedFilesComeBackByteForByte searches for the literal text ":49137/", so a new value here
// needs the same change there. It must also differ from 41000, the port that stands for an earlier
// install.
constexpr std::uint16_t port = 49137;

// The third argument names the top-level member that turns hooks off for this agent. The codex
// object is built without one, so the same member in its file leaves hooksDisabledInAgent false.
const GroupedJSONHooks claude(SignalSource::agent(Agent::claude), HookCatalog::claude, "disableAllHooks");
const GroupedJSONHooks codex(SignalSource::agent(Agent::codex), HookCatalog::codex);
const CursorJSONHooks cursor(HookCatalog::cursor, SignalSource::agent(Agent::cursor));

std::string command(Agent agent, std::string_view event, std::uint16_t toPort = port)
{
    return HookCommand::command(toPort, SignalSource::agent(agent), event);
}

struct FixtureCase
{
    // Points at one of the constants above and owns nothing.
    const HookFileFormat *format;
    std::string input; // <name>.json beside <name>.installed.json and <name>.removed.json
};

// Puts the suffix before the extension: "claude/settings.json" with ".installed" gives
// "claude/settings.installed.json". The cut is at the last dot, so the input needs an extension
// for the result to name a neighbouring file.
std::string sibling(const std::string &input, std::string_view suffix)
{
    return input.substr(0, input.rfind('.')) + std::string(suffix) + ".json";
}

TEST(JSONHookFormats, FixturesInstallAndRemoveAsExpected)
{
    const std::vector<FixtureCase> cases{
        {&claude, "claude/settings.json"}, // foreign hooks, ours at another port, wrapped, own timeout
        {&claude, "claude/tabs.json"},     {&claude, "claude/crlf.json"},
        {&cursor, "cursor/hooks.json"},    {&codex, "codex/hooks.json"},
    };
    for (const FixtureCase &c : cases) {
        SCOPED_TRACE(c.input);
        const std::string input = fixture(c.input);

        const auto installed = bytesOf(c.format->install(port, input));
        ASSERT_TRUE(installed);
        EXPECT_EQ(*installed, withCommands(fixture(sibling(c.input, ".installed"))));
        // JSONValue lets number texts such as 007 through, so a successful parse by it would not
        // prove that the output is strict JSON.
        EXPECT_EQ(strictJSONError(*installed), std::nullopt);
        EXPECT_EQ(bytesOf(c.format->install(port, *installed)), *installed)
            << "a second install changes nothing";
        // A single port means that entries which the input had at another port were moved or
        // replaced, not left beside the new ones.
        EXPECT_EQ(inspectionOf(c.format->inspect(*installed)).ports, std::set<std::uint16_t>{port});

        // Starts from the original input, not from the installed text, so hooks of ours from an
        // earlier install have to be found at whatever port they use.
        const auto removed = bytesOf(c.format->remove(input));
        ASSERT_TRUE(removed);
        EXPECT_EQ(*removed, fixture(sibling(c.input, ".removed")));
        EXPECT_EQ(strictJSONError(*removed), std::nullopt);
        EXPECT_TRUE(inspectionOf(c.format->inspect(*removed)).isEmpty());
        // For the installed text only the absence of the marker is required. The bytes are not
        // compared with the .removed fixture.
        const auto removedAgain = bytesOf(c.format->remove(*installed));
        ASSERT_TRUE(removedAgain);
        EXPECT_EQ(removedAgain->find(HookCommand::marker), std::string::npos) << *removedAgain;
    }
}

TEST(JSONHookFormats, NoFileAndBlankFiles)
{
    // No file: a complete new document.
    const auto claudeNew = bytesOf(claude.install(port, std::nullopt));
    ASSERT_TRUE(claudeNew);
    // ordered_json keeps members in file order, so the key list below also fixes the order in
    // which the events are written.
    const auto claudeJSON = nlohmann::ordered_json::parse(*claudeNew);
    ASSERT_EQ(claudeJSON.size(), 1u);
    std::vector<std::string> keys;
    for (const auto &[key, value] : claudeJSON["hooks"].items())
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"UserPromptSubmit", "PreToolUse", "PostToolUse", "PostToolUseFailure",
                                        "Notification", "Stop", "StopFailure", "Interrupt", "SessionEnd"}));
    // With no file to copy an indent from, the layout uses two spaces.
    EXPECT_TRUE(claudeNew->starts_with("{\n  \"hooks\": {\n    \"UserPromptSubmit\": [\n"));
    EXPECT_TRUE(claudeNew->ends_with("}\n"));

    const auto cursorNew = bytesOf(cursor.install(port, std::nullopt));
    ASSERT_TRUE(cursorNew);
    // Unlike the grouped format, a new Cursor file gets a version member, placed ahead of "hooks".
    EXPECT_TRUE(cursorNew->starts_with("{\n  \"version\": 1,\n  \"hooks\": {\n"));

    for (const HookFileFormat *format : std::initializer_list<const HookFileFormat *>{&claude, &cursor}) {
        // Removing from a missing file still gives a document, the empty object, and not an error
        // or an empty result.
        EXPECT_EQ(bytesOf(format->remove(std::nullopt)), "{}\n");
        EXPECT_EQ(inspectionOf(format->inspect(std::nullopt)), HookInspection{});
        // Blank bytes are an empty object; given bytes come back when nothing changes.
        EXPECT_EQ(bytesOf(format->remove(" \n\t\r\n")), " \n\t\r\n");
        EXPECT_EQ(bytesOf(format->install(port, " \n")), bytesOf(format->install(port, std::nullopt)));
    }

    // A byte-order mark alone is not blank.
    EXPECT_EQ(errorOf(claude.install(port, "\xEF\xBB\xBF")),
              HookFormatError::invalidFile("unexpected end of file", 1));
}

TEST(JSONHookFormats, DamagedAndMisshapenFilesFail)
{
    const std::string damaged = fixture("claude/damaged.json");
    // The number is not the parser's byte offset: a lone byte-order mark gives 1 in the test
    // above, while JSONValue::parse reports offset 0 for the same bytes.
    const HookFormatError trailingComma = HookFormatError::invalidFile("expected a key", 8);
    EXPECT_EQ(errorOf(claude.install(port, damaged)), trailingComma);
    EXPECT_EQ(errorOf(claude.remove(damaged)), trailingComma);
    // inspect returns a variant. std::get throws if it holds an inspection instead, which fails
    // the test.
    EXPECT_EQ(std::get<HookFormatError>(claude.inspect(damaged)), trailingComma);

    const auto notObject = HookFormatError::unexpectedStructure("the top level is not an object");
    const auto hooksNotObject = HookFormatError::unexpectedStructure("\"hooks\" is not an object");
    for (const HookFileFormat *format : std::initializer_list<const HookFileFormat *>{&claude, &cursor}) {
        EXPECT_EQ(errorOf(format->install(port, "[]")), notObject);
        EXPECT_EQ(errorOf(format->remove("\"text\"")), notObject);
        // A null "hooks" counts as present with the wrong type. It is not treated as missing, so
        // install refuses to overwrite it.
        EXPECT_EQ(errorOf(format->install(port, R"({"hooks": null})")), hooksNotObject);
        EXPECT_EQ(std::get<HookFormatError>(format->inspect(R"({"hooks": []})")), hooksNotObject);
    }

    // An event of the list that is not a list cannot be edited, but can be inspected.
    const std::string stopObject = R"({"hooks": {"Stop": {"hooks": []}}})";
    const auto stopNotList = HookFormatError::unexpectedStructure("\"hooks.Stop\" is not a list");
    EXPECT_EQ(errorOf(claude.install(port, stopObject)), stopNotList);
    EXPECT_EQ(errorOf(claude.remove(stopObject)), stopNotList);
    EXPECT_TRUE(inspectionOf(claude.inspect(stopObject)).isEmpty());
    // Cursor's event is spelled "stop" in lower case, and the message repeats the key as the file
    // has it.
    EXPECT_EQ(errorOf(cursor.remove(R"({"hooks": {"stop": 1}})")),
              HookFormatError::unexpectedStructure("\"hooks.stop\" is not a list"));
}

TEST(JSONHookFormats, InspectCountsOnlyCurrentHooks)
{
    // Ours at 41000 for PreToolUse, Stop (twice), Notification (wrapped) and SessionStart (not an
    // event we install, but its hook posts to its own event); UserPromptSubmit posts to a longer
    // path and PostToolUse names another source.
    const HookInspection found = inspectionOf(claude.inspect(fixture("claude/settings.json")));
    EXPECT_EQ(found.installedEvents,
              (std::set<std::string, std::less<>>{"Notification", "PreToolUse", "SessionStart", "Stop"}));
    EXPECT_EQ(found.ports, std::set<std::uint16_t>{41000});
    EXPECT_FALSE(found.hooksDisabledInAgent);

    struct Case
    {
        const HookFileFormat *format;
        std::string file;
        bool disabled;
    };
    // Only the boolean true disables, so the string "true" does not. With the member given twice
    // the last one counts, hence false in the third case. The last two formats do not react to
    // this member at all.
    const std::vector<Case> switches{
        {&claude, R"({"disableAllHooks": true})", true},
        {&claude, R"({"disableAllHooks": "true"})", false},
        {&claude, R"({"disableAllHooks": true, "disableAllHooks": false})", false},
        {&codex, R"({"disableAllHooks": true})", false},
        {&cursor, R"({"disableAllHooks": true})", false},
    };
    for (const Case &c : switches)
        EXPECT_EQ(inspectionOf(c.format->inspect(c.file)).hooksDisabledInAgent, c.disabled) << c.file;
}

TEST(JSONHookFormats, InstallKeepsOrRedoesOurEntries)
{
    // Built for port 41000, so an entry that is kept still has to be rewritten to the current
    // port.
    const std::string other = command(Agent::claude, "Stop", 41000);
    struct Case
    {
        std::string command;
        bool keptInPlace;
    };
    // White space around our command decides the first three cases. In "; echo posted" the text
    // follows a space, so the entry is still ours and current, while "/x" directly after the path
    // makes it a different path.
    const std::vector<Case> cases{
        {"cd ~ && " + other, true},                                 // wrapped before
        {other + "; echo posted", true},                            // wrapped after, past white space
        {other.substr(0, other.find(" ||")) + "/x || true", false}, // glued to the path
        {command(Agent::claude, "StopFailure", 41000), false},      // another event
        {command(Agent::cursor, "Stop", 41000), false},             // another source
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        // nlohmann reads a braced list as an object when its elements are all pairs that start
        // with a string, and as an array otherwise. The extra braces around the groups and hooks
        // therefore decide the types; dropping a pair changes the document.
        nlohmann::ordered_json file = {
            {"hooks",
             {{"Stop",
               {{{"hooks",
                  {{{"type", "command"}, {"command", "say one"}},
                   {{"type", "command"}, {"command", c.command}, {"timeout", 30}, {"mine", true}}}}}}}}}};
        const auto installed = bytesOf(claude.install(port, file.dump(2)));
        ASSERT_TRUE(installed);
        const auto stop = nlohmann::ordered_json::parse(*installed)["hooks"]["Stop"];
        // Kept in place means the same position and the same extra members, timeout and mine. The
        // command itself is replaced whole, so a wrapper such as "cd ~ && " is gone afterwards.
        if (c.keptInPlace) {
            ASSERT_EQ(stop.size(), 1u);
            EXPECT_EQ(stop[0]["hooks"][1],
                      (nlohmann::ordered_json{{"type", "command"},
                                              {"command", command(Agent::claude, "Stop")},
                                              {"timeout", 30},
                                              {"mine", true}}));
        } else {
            // An outdated entry is taken out of its group, leaving one hook there, and a fresh
            // group is appended. Its timeout and other members are not asserted to carry over.
            ASSERT_EQ(stop.size(), 2u);
            EXPECT_EQ(stop[0]["hooks"].size(), 1u);
            EXPECT_EQ(stop[1]["hooks"][0]["command"], command(Agent::claude, "Stop"));
        }
    }
}

TEST(JSONHookFormats, UnchangedFilesComeBackByteForByte)
{
    // The current hooks in another layout: nothing to write.
    const std::string pretty = *bytesOf(cursor.install(port, std::nullopt));
    const std::string compact = nlohmann::ordered_json::parse(pretty).dump();
    // An up-to-date file is returned as it came and is not laid out again, although install would
    // write a new file in the indented form.
    EXPECT_EQ(bytesOf(cursor.install(port, compact)), compact);

    // A new port rewrites the commands only, in the file's own indentation.
    const std::string fourSpaces = nlohmann::ordered_json::parse(pretty).dump(4) + "\n";
    const auto moved = bytesOf(cursor.install(50000, fourSpaces));
    ASSERT_TRUE(moved);
    std::string expected = fourSpaces;
    // Both texts are seven characters long and the new one does not match the search, so
    // continuing from the same position moves on to the next command and the loop ends.
    for (std::size_t at = expected.find(":49137/"); at != std::string::npos;
         at = expected.find(":49137/", at))
        expected.replace(at, 7, ":50000/");
    EXPECT_EQ(*moved, expected);

    // Remove leaves an empty "hooks" in Cursor's file, drops it from the grouped file, and keeps a
    // "hooks" that was already empty.
    EXPECT_EQ(bytesOf(cursor.remove(pretty)), "{\n  \"version\": 1,\n  \"hooks\": {}\n}\n");
    // Once something has changed, the whole file is laid out again: the one-line input comes back
    // over three lines, even though its members are the same as before the install.
    EXPECT_EQ(bytesOf(claude.remove(*bytesOf(claude.install(port, R"({"model": "x"})")))),
              "{\n  \"model\": \"x\"\n}\n");
    EXPECT_EQ(bytesOf(claude.remove(R"({"hooks":{}})")), R"({"hooks":{}})");
}

TEST(JSONHookFormats, TopLevelMembersStayPut)
{
    // Cursor's version: put first on install only, and kept whatever its value.
    const auto withVersion = bytesOf(cursor.install(port, R"({"hooks": {}, "version": 2})"));
    ASSERT_TRUE(withVersion);
    EXPECT_TRUE(withVersion->starts_with("{\n  \"hooks\": {\n")) << *withVersion;
    EXPECT_TRUE(withVersion->ends_with("  \"version\": 2\n}\n"));
    // The command is placed in the JSON text without escaping, so it must contain no quotes or
    // backslashes.
    const std::string oursAlone =
        "{\"hooks\": {\"stop\": [{\"command\": \"" + command(Agent::cursor, "stop") + "\"}]}}";
    // The input has no version, and remove does not add one.
    EXPECT_EQ(bytesOf(cursor.remove(oursAlone)), "{\n  \"hooks\": {}\n}\n");

    // Of two "hooks" members the last is edited and the first stays as it was.
    const auto twice = bytesOf(claude.install(port, R"({"hooks": {"Old": 1}, "a": 1, "hooks": {}})"));
    ASSERT_TRUE(twice);
    // JSONValue reads this result because an nlohmann object holds a key once and would hide one
    // of the two "hooks" members.
    const auto parsed = JSONValue::parse(*twice);
    const auto &members = *std::get<JSONValue>(parsed).members();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0], JSONMember("hooks", JSONValue::object({{"Old", JSONValue::number("1")}})));
    // The last "hooks" started empty, so its size shows that each event of the catalog was added
    // there.
    EXPECT_EQ(members[2].value.members()->size(), HookCatalog::claude.size());
}

TEST(JSONHookFormats, IndentComesFromTheFile)
{
    // The unit is the leading white space of the first indented line, taken whole: eight spaces
    // stay eight, even at the first level. Where no indent can be taken, the answer is two spaces.
    // The last case shows this, since its text is indented by one space but is not valid UTF-8.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"{\n\t\"a\": 1\n}", "\t"},
        {"{\n    \"a\": {\n        \"b\": 1\n    }\n}", "    "},
        {"{\n\n\n        \"a\": 1\n}", "        "}, // the first indented line, whole
        {"{\"a\": 1}", "  "},
        {"{\r\n    \"a\": 1\r\n}\r\n", "  "}, // CRLF lines are one line
        {"{\n \"a\": \"\xC3\x28\"\n}", "  "}, // not UTF-8
    };
    for (const auto &[file, unit] : cases)
        EXPECT_EQ(JSONHookFile::indent(file), unit) << file;
    EXPECT_EQ(JSONHookFile::indent(std::nullopt), "  ");
}

TEST(JSONHookFormats, AddedTextIsWhatInstallWrites)
{
    for (const HookFileFormat *format :
         std::initializer_list<const HookFileFormat *>{&claude, &codex, &cursor}) {
        // The text is a bare member without the outer braces, so it is wrapped in braces before
        // parsing.
        const std::string text = format->addedText(port);
        EXPECT_TRUE(text.starts_with("\"hooks\": {\n  \"")) << text;
        EXPECT_TRUE(text.ends_with("\n}")) << text;
        const auto added = nlohmann::ordered_json::parse("{" + text + "}");
        const auto installed = nlohmann::ordered_json::parse(*bytesOf(format->install(port, std::nullopt)));
        EXPECT_EQ(added["hooks"], installed["hooks"]);
        // Matters for Cursor, whose install into a missing file does write a version. The added
        // text leaves it out.
        EXPECT_FALSE(added.contains("version"));
    }
    const auto claudeAdded = nlohmann::ordered_json::parse("{" + claude.addedText(port) + "}")["hooks"];
    // ordered_json keeps insertion order, so begin() is the first key as written and "matcher" has
    // to come before "hooks".
    EXPECT_EQ(claudeAdded["PreToolUse"][0].begin().key(), "matcher");
    EXPECT_EQ(claudeAdded["Notification"][0]["matcher"], "permission_prompt");
    EXPECT_FALSE(claudeAdded["Stop"][0].contains("matcher"));
}

} // namespace
