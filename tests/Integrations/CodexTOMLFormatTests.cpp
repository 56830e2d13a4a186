#include "Core/Integrations/CodexTOMLFormat.h"

#include "tests/Integrations/HookFileFixtures.h"

#include <gtest/gtest.h>

using namespace stayvant;
using stayvant::testing::bytesOf;
using stayvant::testing::errorOf;
using stayvant::testing::fixture;
using stayvant::testing::fixtureExists;
using stayvant::testing::inspectionOf;
using stayvant::testing::withCommands;
using Layout = CodexTOMLFormat::HookLayout;

namespace {

constexpr std::uint16_t port = 49137;
const CodexTOMLFormat toml(HookCatalog::codex, SignalSource::agent(Agent::codex));

std::string commandLine(std::string_view event, std::uint16_t toPort = port)
{
    return "command = "
           + CodexTOMLFormat::quoted(HookCommand::command(toPort, SignalSource::agent(Agent::codex), event));
}

std::string block(std::uint16_t toPort = port)
{
    return toml.addedText(toPort);
}

const HookFormatError outsideBlock =
    HookFormatError::unexpectedStructure(std::string(CodexTOMLFormat::outsideBlockText));

TEST(CodexTOMLFormat, FixturesInstallAndRemoveAsExpected)
{
    // <name>.toml beside <name>.installed.toml and, when remove succeeds, <name>.removed.toml.
    // trusted: Codex's trust records written inside our block. empty-legacy-block: a user's key after it.
    for (const std::string name : {"config", "legacy", "both-blocks", "hand-made", "crlf", "unpaired",
                                   "trusted", "empty-legacy-block"}) {
        SCOPED_TRACE(name);
        const std::string input = fixture("codex/" + name + ".toml");
        const auto installed = bytesOf(toml.install(port, input));
        ASSERT_TRUE(installed);
        EXPECT_EQ(*installed, withCommands(fixture("codex/" + name + ".installed.toml")));
        EXPECT_EQ(bytesOf(toml.install(port, *installed)), *installed) << "a second install changes nothing";
        EXPECT_TRUE(inspectionOf(toml.inspect(*installed)).isComplete(HookCatalog::codex));

        if (fixtureExists("codex/" + name + ".removed.toml"))
            EXPECT_EQ(bytesOf(toml.remove(input)), fixture("codex/" + name + ".removed.toml"));
        else
            EXPECT_EQ(errorOf(toml.remove(input)), outsideBlock);
    }
}

TEST(CodexTOMLFormat, EmptyFilesAndAppending)
{
    EXPECT_EQ(bytesOf(toml.install(port, std::nullopt)), block() + "\n");
    EXPECT_EQ(bytesOf(toml.install(port, "")), block() + "\n");
    EXPECT_EQ(inspectionOf(toml.inspect(std::nullopt)), HookInspection{});
    EXPECT_EQ(bytesOf(toml.remove("")), "");

    // One empty line between the user's text and the block, whatever trailed it.
    for (const std::string file : {"a = 1", "a = 1\n", "a = 1\n\n \t\n\n"})
        EXPECT_EQ(bytesOf(toml.install(port, file)), "a = 1\n\n" + block() + "\n") << file;
    EXPECT_EQ(bytesOf(toml.remove("a = 1\n\n" + block() + "\n")), "a = 1\n");
}

TEST(CodexTOMLFormat, NewPortRewritesOnlyOurLines)
{
    const std::string before = fixture("codex/hand-made.toml");
    const std::string first = *bytesOf(toml.install(port, before));
    const std::string second = *bytesOf(toml.install(50000, first));
    std::string expected = first;
    for (std::size_t at = expected.find(":49137/"); at != std::string::npos;
         at = expected.find(":49137/", at))
        expected.replace(at, 7, ":50000/");
    EXPECT_EQ(second, expected);
    EXPECT_EQ(inspectionOf(toml.inspect(second)).ports, (std::set<std::uint16_t>{41000, 50000}));
}

TEST(CodexTOMLFormat, InvalidUTF8)
{
    const std::string file = "name = \"caf\xE9\"\n\n" + block() + "\n";
    EXPECT_EQ(bytesOf(toml.install(port, file)), file) << "unchanged bytes are not repaired";
    EXPECT_EQ(bytesOf(toml.install(50000, file)), "name = \"caf\xEF\xBF\xBD\"\n\n" + block(50000) + "\n");
}

TEST(CodexTOMLFormat, InspectMatchesTheTableEvent)
{
    const std::string file = "[features]\nhooks = false\n\n"
                             "[[hooks.Stop]]\n[[hooks.Stop.hooks]]\n"
                             + commandLine("PreToolUse", 1)
                             + "\n\n" // another event
                               "[[hooks.Stop]]\n[[ hooks . \"Stop\" . hooks ]]\n"
                             + commandLine("Stop", 2)
                             + "\n"
                               "command_windows = \""
                             + HookCommand::command(3, SignalSource::agent(Agent::codex), "Stop")
                             + "\"\n"
                               "[[hooks.Interrupt.hooks]]\n"
                               "command = \""
                             + HookCommand::command(4, SignalSource::agent(Agent::claude), "Interrupt")
                             + "\"\n"
                               "[[hooks.UserPromptSubmit.hooks]]\n"
                               "command = '"
                               "curl http://127.0.0.1:5/vantorel/v1/codex/UserPromptSubmit'\n"
                               "[hooks_extra]\n"
                             + commandLine("PostToolUse", 6) + "\n";
    const HookInspection found = inspectionOf(toml.inspect(file));
    EXPECT_EQ(found.installedEvents, (std::set<std::string, std::less<>>{"Stop", "UserPromptSubmit"}));
    EXPECT_EQ(found.ports, (std::set<std::uint16_t>{2, 5}));
    EXPECT_TRUE(found.hooksDisabledInAgent);
}

TEST(CodexTOMLFormat, RemoveRefusesOurHooksOutsideTheBlock)
{
    // Any source, event or port outside the block prevents the removal.
    const std::string outside = "[[hooks.Custom.hooks]]\ncommand = \""
                                + HookCommand::command(9, SignalSource::verification(), "start") + "\"\n\n"
                                + block() + "\n";
    EXPECT_EQ(errorOf(toml.remove(outside)), outsideBlock);

    const std::string inlineTables = "[hooks]\nStop = []\n";
    EXPECT_EQ(errorOf(toml.install(port, inlineTables)),
              HookFormatError::unexpectedStructure(std::string(CodexTOMLFormat::inlineTablesText)));
}

// A command of ours right after the block sits in the block's last table, which install takes away:
// it cannot stand for that event, so the new block holds every event.
TEST(CodexTOMLFormat, OurCommandAfterTheBlockDoesNotKeepItsEvent)
{
    const std::string legacy = std::string(CodexTOMLFormat::legacyStartMarker) + "\n[[hooks.Stop.hooks]]\n"
                               + std::string(CodexTOMLFormat::legacyEndMarker) + "\n";
    for (const std::string &file :
         {block(1) + "\n" + commandLine("Interrupt", 1) + "\n", legacy + commandLine("Stop", 1) + "\n"}) {
        const HookInspection installed = inspectionOf(toml.inspect(*bytesOf(toml.install(port, file))));
        EXPECT_TRUE(installed.isComplete(HookCatalog::codex)) << file;
        EXPECT_EQ(installed.ports, std::set<std::uint16_t>{port}) << file;
    }
}

// Written in place, the block's last table would take the user's keys that follow it.
TEST(CodexTOMLFormat, KeysAfterTheBlockStayOutsideOurTables)
{
    const std::string start(CodexTOMLFormat::startMarker);
    const std::string end(CodexTOMLFormat::endMarker);
    const std::string state = "[hooks.state.\"k\"]\ntrusted_hash = \"h\"";
    const std::vector<std::pair<std::string, std::string>> cases{
        // A key after the block: the block goes to the end.
        {start + "\n" + end + "\n\n# note\nx = 1\n", "\n# note\nx = 1\n\n" + block() + "\n"},
        {"a = 1\n\n" + block(1) + "\nb = 2", "a = 1\nb = 2\n\n" + block() + "\n"},
        // A table of the user's after the block: it stays where it is.
        {block(1) + "\n# note\n[tui]\nx = 1\n", block() + "\n# note\n[tui]\nx = 1\n"},
        // Their table inside the block follows it, and the key stays in that table.
        {start + "\n" + state + "\n" + end + "\nx = 1\n", block() + "\n\n" + state + "\nx = 1\n"},
    };
    for (const auto &[file, installed] : cases) {
        EXPECT_EQ(bytesOf(toml.install(port, file)), installed) << file;
        EXPECT_EQ(bytesOf(toml.install(port, installed)), installed) << "once moved, it stays";
    }
}

// A handler list [[hooks.E.hooks]], or any other array below hooks.E, without a group [[hooks.E]]
// before it makes hooks.E a plain table, which a group of ours would redefine.
TEST(CodexTOMLFormat, HandlerListsWithoutTheirGroupAreRefused)
{
    const HookFormatError refused =
        HookFormatError::unexpectedStructure(std::string(CodexTOMLFormat::handlersWithoutGroupText));
    const std::string handler = "type = \"command\"\ncommand = \"echo hi\"\n";
    const std::vector<std::pair<std::string, bool>> cases{
        {"[[hooks.Stop.hooks]]\n" + handler, true},
        {"[[ hooks . \"Stop\" . hooks ]]\n" + handler, true},
        {"[[hooks.Stop.hooks]]\n" + handler + "[[hooks.Stop]]\n", true}, // the group comes too late
        {"[[hooks.Stop]]\n[[hooks.Stop.hooks]]\n" + handler, false},
        {"[[hooks.Custom.hooks]]\n" + handler, false}, // an event we do not write
        // Any other array below hooks.E makes it plain just the same.
        {"[[hooks.Stop.other]]\n" + handler, true},
        {"[[hooks.Stop]]\n[[hooks.Stop.other]]\n" + handler, false},
        // Our own handler stays in place, so no group of ours is written for it.
        {"[[hooks.Stop.hooks]]\n" + commandLine("Stop", 41000) + "\n", false},
        {"[[hooks.Stop.hooks]]\n" + commandLine("Stop", 41000) + "\n[[hooks.PreToolUse.hooks]]\n" + handler,
         true},
        // Inside our block the lists are ours.
        {std::string(CodexTOMLFormat::startMarker) + "\n[[hooks.Stop.hooks]]\n" + handler
             + std::string(CodexTOMLFormat::endMarker) + "\n",
         false},
    };
    for (const auto &[file, isRefused] : cases) {
        const HookFileResult result = toml.install(port, file);
        EXPECT_EQ(errorOf(result), isRefused ? std::optional(refused) : std::nullopt) << file;
    }
    EXPECT_EQ(errorOf(toml.install(port, fixture("codex/hooks-table-without-parent.toml"))), refused);
}

// Neither install nor remove touches a line that is not between a start marker and its own end.
TEST(CodexTOMLFormat, EndMarkersPairWithTheNearestStart)
{
    const std::string start(CodexTOMLFormat::startMarker);
    const std::string user = start + "\n[tui]\nnotifications = true\n";
    const std::string file = user + "\n" + block(41000) + "\n";
    EXPECT_EQ(bytesOf(toml.install(port, file)), user + "\n" + block() + "\n");
    EXPECT_EQ(bytesOf(toml.remove(file)), user);

    // An end marker with no start before it is the user's line too.
    const std::string strayEnd = std::string(CodexTOMLFormat::endMarker) + "\nx = 1\n";
    EXPECT_EQ(bytesOf(toml.install(port, strayEnd)), strayEnd + "\n" + block() + "\n");

    // Markers match with spaces, tabs and a CR around them.
    const std::vector<std::string> lines{" \t" + start + "\r", "x = 1",
                                         std::string(CodexTOMLFormat::endMarker) + " "};
    const auto range = CodexTOMLFormat::blockRange(lines);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->start, 0u);
    EXPECT_EQ(range->end, 2u);
}

TEST(CodexTOMLFormat, HookLayout)
{
    const std::vector<std::pair<std::string, Layout>> cases{
        {"", Layout::noHooks},
        {"model = \"o3\"\n[profiles.fast]\nmodel = \"mini\"\n", Layout::noHooks},
        {"[hooks]\nstate = 1\nstate.x = 2\n# Stop = []\n", Layout::noHooks},
        {"[hooks.state]\nx = 1\n[hooks.state.deep]\ny = 2\n", Layout::noHooks},
        {"[profiles]\nhooks = 1\n", Layout::noHooks},
        {"[[hooks.Stop]]\n[[hooks.Stop.hooks]]\ncommand = \"x\"\n", Layout::arrayTables},
        {"[hooks]\nstate = 1\n[[ hooks . \"Stop\" ]]\n", Layout::arrayTables},
        {"[hooks]\nStop = []\n", Layout::inlineTables},
        {"hooks = {}\n", Layout::inlineTables},
        {"hooks.Stop = []\n", Layout::inlineTables},
        {"[hooks.Stop]\n", Layout::inlineTables},
        {"[[hooks.Stop]]\nx = 1\n[[profiles]]\nhooks = 1\n",
         Layout::inlineTables}, // a key under an array table
        {"[[hooks.Stop]]\n[hooks.Stop\nhooks.Start = 1\n", Layout::inlineTables}, // header without "]"
        {"a = 1\u2028hooks = 1", Layout::inlineTables},                           // any line break splits
    };
    for (const auto &[text, layout] : cases)
        EXPECT_EQ(CodexTOMLFormat::hookLayout(text), layout) << text;
}

TEST(CodexTOMLFormat, HooksSwitchedOff)
{
    const std::vector<std::pair<std::string, bool>> cases{
        {"[features]\nhooks=false\n", true},       {"[ features ]\n  codex_hooks  =  false # off\n", true},
        {"[\"features\"]\nhooks = false\n", true}, {"features.hooks = false\n", true},
        {"[features]\nhooks\t= false\n", false},   {"features.codex_hooks = false\n", false},
        {"[features]\n# hooks = false\n", false},  {"[features]\nhooks = true\n", false},
        {"[[features]]\nhooks = false\n", false},  {"[other]\nfeatures.hooks = false\n", false},
    };
    for (const auto &[text, disabled] : cases)
        EXPECT_EQ(CodexTOMLFormat::hooksDisabled(text), disabled) << text;
}

TEST(CodexTOMLFormat, CommandValueAndQuoting)
{
    EXPECT_EQ(CodexTOMLFormat::commandValue("command = \"a b\" # c"), "a b");
    EXPECT_EQ(CodexTOMLFormat::commandValue("command='a \"b'"), "a \"b");
    EXPECT_EQ(CodexTOMLFormat::commandValue("command = \"a\\\"b\""), "a\\");
    EXPECT_EQ(CodexTOMLFormat::commandValue("command = \"open"), std::nullopt);
    EXPECT_EQ(CodexTOMLFormat::commandValue("command = x"), std::nullopt);
    EXPECT_EQ(CodexTOMLFormat::commandValue("command"), std::nullopt);
    EXPECT_EQ(CodexTOMLFormat::quoted("a\\\"b"), "\"a\\\\\\\"b\"");
}

} // namespace
