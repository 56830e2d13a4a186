/*
 * Checks how hook commands are written and recognised. HookCommand builds a one-line shell command
 * from a port, a source and an event, and its readers find the loopback URL again inside longer
 * text: parse() gives the port's digits as written, port() their value and path() the route. All
 * of them, with isOurs(), must agree on whether a text is ours. The remaining tests cover the
 * values that go with this: whether a HookInspection is complete against a list of events, and
 * which line and text a HookFormatError carries.
 */
#include "Core/Integrations/HookCommand.h"

#include "Core/Listener/HookRoute.h"

#include <gtest/gtest.h>

#include <string>

using namespace stayvant;

namespace {

const SignalSource claude = SignalSource::agent(Agent::claude);
const SignalSource cursor = SignalSource::agent(Agent::cursor);

// The command as hooks were written before proxies were bypassed; such hooks must still be ours.
const std::string withoutNoproxy =
    "/usr/bin/curl -s -o /dev/null -m 1 -X POST --data-binary @- -H "
    "'Content-Type: application/json' http://127.0.0.1:49137/vantorel/v1/claude/Stop"
    " || true";

TEST(HookCommand, CommandIsOneLineOfFixedPieces)
{
    // The whole text is spelled out here once. The round trips below build their input with
    // command() itself and would follow a change to it unnoticed.
    EXPECT_EQ(HookCommand::command(49137, claude, "Stop"),
              "/usr/bin/curl -s -o /dev/null -m 1 --noproxy '*' -X POST --data-binary @- "
              "-H 'Content-Type: application/json' http://127.0.0.1:49137/vantorel/v1/claude/Stop || true");
    // The port is written even when it is 80, the default for HTTP, and 0 is written as given in
    // the next check.
    EXPECT_TRUE(HookCommand::command(80, cursor, "stop")
                    .ends_with(" http://127.0.0.1:80/vantorel/v1/cursor/stop || true"));
    EXPECT_TRUE(HookCommand::command(0, SignalSource::verification(), "start")
                    .ends_with(":0/vantorel/v1/test/start || true"));
    EXPECT_EQ(HookCommand::marker, "127.0.0.1:");
}

TEST(HookCommand, VerificationCommandFeedsAPayloadIntoTheHookCommand)
{
    const std::string prefix = R"(echo '{"session_id":"verification"}' | )";
    // 5 characters for echo and its space, 31 for the payload in its quotes and 3 for the pipe
    // between two spaces make 39.
    ASSERT_EQ(prefix.size(), 39u);
    EXPECT_EQ(HookCommand::verificationCommand(49137, true),
              prefix + HookCommand::command(49137, SignalSource::verification(), "start"));
    // The flag picks the event: true gives start, false gives stop.
    EXPECT_TRUE(HookCommand::verificationCommand(49137, false).ends_with("/vantorel/v1/test/stop || true"));
    EXPECT_EQ(HookCommand::path(HookCommand::verificationCommand(49137, false)), "/vantorel/v1/test/stop");
}

TEST(HookCommand, RecognisesItsOwnCommandsForEverySourceEventAndPort)
{
    for (SignalSource source :
         {claude, cursor, SignalSource::agent(Agent::codex), SignalSource::verification()}) {
        for (const HookEvent &event : HookCatalog::events(source)) {
            // Includes both ends of the 16-bit range, 0 and 65535, which have to survive being
            // written and read back.
            for (std::uint16_t port :
                 {std::uint16_t(0), std::uint16_t(80), std::uint16_t(49137), std::uint16_t(65535)}) {
                const std::string command = HookCommand::command(port, source, event.name);
                EXPECT_EQ(HookCommand::parse(command), std::to_string(port)) << command;
                EXPECT_TRUE(HookCommand::isOurs(command));
                EXPECT_EQ(HookCommand::port(command), port);
                // The path read from the command must equal the one HookRoute builds for the same
                // source and event, so that the two cannot drift apart.
                EXPECT_EQ(HookCommand::path(command), HookRoute::path(source, event.name));
            }
        }
    }
    // Any event name, catalogued or not; and hooks written before proxies were bypassed.
    EXPECT_EQ(HookCommand::path(HookCommand::command(1, claude, "SomethingNew")),
              "/vantorel/v1/claude/SomethingNew");
    // This text lacks the --noproxy option. Recognition rests on the URL, not on the options
    // before it.
    EXPECT_EQ(HookCommand::port(withoutNoproxy), 49137);
    EXPECT_EQ(HookCommand::path(withoutNoproxy), "/vantorel/v1/claude/Stop");
}

TEST(HookCommand, RecognisesCommandsWrappedInShellText)
{
    const std::string ours = HookCommand::command(49137, claude, "Stop");
    // The path runs up to the first white space or the end of the text. Space, tab, line feed and
    // the two Unicode spaces end it; a semicolon directly after it does not and becomes part of
    // the path.
    const struct
    {
        std::string text;
        std::string path;
    } cases[] = {
        {"cd ~ && " + ours + " ; echo done", "/vantorel/v1/claude/Stop"},
        {"FOO=1 " + ours, "/vantorel/v1/claude/Stop"},
        {"curl http://127.0.0.1:49137/vantorel/v1/claude/Stop", "/vantorel/v1/claude/Stop"}, // no tail
        {"curl http://127.0.0.1:49137/vantorel/v1/claude/Stop\tx", "/vantorel/v1/claude/Stop"},
        {"curl http://127.0.0.1:49137/vantorel/v1/claude/Stop\nx", "/vantorel/v1/claude/Stop"},
        {"curl http://127.0.0.1:49137/vantorel/v1/claude/Stop\xC2\xA0x",
         "/vantorel/v1/claude/Stop"}, // U+00A0
        {"curl http://127.0.0.1:49137/vantorel/v1/claude/Stop\xE3\x80\x80x",
         "/vantorel/v1/claude/Stop"},                                                            // U+3000
        {"curl http://127.0.0.1:49137/vantorel/v1/claude/Stop;x", "/vantorel/v1/claude/Stop;x"}, // glued on
        {"curl http://127.0.0.1:49137/vantorel/v1/claude/\xC3\xA9t\xC3\xA9 x",
         "/vantorel/v1/claude/\xC3\xA9t\xC3\xA9"},
        {"curl http://127.0.0.1:49137/vantorel/v1/claude", "/vantorel/v1/claude"}, // segment to the end
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HookCommand::port(c.text), 49137) << c.text;
        EXPECT_EQ(HookCommand::path(c.text), c.path) << c.text;
    }
    // Leading zeros are read by value; only the first loopback URL counts.
    EXPECT_EQ(HookCommand::parse("http://127.0.0.1:0080/vantorel/v1/codex/Stop"), "0080");
    // parse() keeps the four digits 0080, while port() turns them into 80.
    EXPECT_EQ(HookCommand::port("http://127.0.0.1:0080/vantorel/v1/codex/Stop"), 80);
    EXPECT_EQ(HookCommand::port("http://127.0.0.1:1/vantorel/v1/test/start http://127.0.0.1:2/x"), 1);
}

TEST(HookCommand, RejectsNearMisses)
{
    // Nearly all of these differ from a valid command in one place, such as the scheme, the host,
    // the letter case or the version. 65536 is one above the largest port, and the very long
    // number must be refused rather than wrap round into the range. A source without an event is
    // accepted above where it ends the text, but here a space follows it.
    const std::string texts[] = {
        "",
        "echo hello",
        "curl http://localhost:49137/vantorel/v1/claude/Stop",
        "curl https://127.0.0.1:49137/vantorel/v1/claude/Stop",
        "curl HTTP://127.0.0.1:49137/vantorel/v1/claude/Stop",
        "curl http://127.0.0.1:65536/vantorel/v1/claude/Stop",
        "curl http://127.0.0.1:99999999999999999999999999/vantorel/v1/claude/Stop",
        "curl http://127.0.0.1:/vantorel/v1/claude/Stop",
        "curl http://127.0.0.1:49137/vantorel/v2/claude/Stop",
        "curl http://127.0.0.1:49137/other/v1/claude/Stop",
        "curl http://127.0.0.1:49137/vantorel/v1/gemini/Stop",
        "curl http://127.0.0.1:49137/vantorel/v1/Claude/Stop",
        "curl http://127.0.0.1:49137/vantorel/v1/claude /Stop",
        "curl http://127.0.0.1:49137/vantorel/v1/",
        // Judged by the first occurrence only.
        "http://127.0.0.1:x " + HookCommand::command(49137, claude, "Stop"),
    };
    for (const std::string &text : texts) {
        // All four readers are asked, so that no caller can get a port or a path out of a text
        // that isOurs() refuses.
        EXPECT_EQ(HookCommand::parse(text), std::nullopt) << text;
        EXPECT_FALSE(HookCommand::isOurs(text)) << text;
        EXPECT_EQ(HookCommand::port(text), std::nullopt) << text;
        EXPECT_EQ(HookCommand::path(text), std::nullopt) << text;
    }
}

TEST(HookInspection, EmptyAndComplete)
{
    // Only two members are given; the third, hooksDisabledInAgent, keeps its default.
    HookInspection inspection{{"Stop", "UserPromptSubmit", "Extra"}, {49137}};
    EXPECT_FALSE(inspection.hooksDisabledInAgent);
    EXPECT_FALSE(inspection.isEmpty());
    EXPECT_FALSE(inspection.isComplete(HookCatalog::claude));
    // Relies on Stop being entry 5 of the catalogue, counted from 0; moving it there breaks this
    // line.
    EXPECT_TRUE(inspection.isComplete(HookCatalog::claude.subspan(5, 1))); // Stop alone
    // With no events asked for, none can be missing.
    EXPECT_TRUE(inspection.isComplete({}));
    for (const HookEvent &event : HookCatalog::claude)
        inspection.installedEvents.emplace(event.name);
    EXPECT_TRUE(inspection.isComplete(HookCatalog::claude));

    const HookInspection disabledButEmpty{{}, {}, true};
    EXPECT_TRUE(disabledButEmpty.isEmpty());
    // The disabled flag does not count for isEmpty(), but it does for equality, so hooks switched
    // off with nothing installed stay distinct from nothing at all.
    EXPECT_NE(disabledButEmpty, HookInspection{});
}

TEST(HookFormatError, LineOfAParseErrorCountsAfterTheByteOrderMark)
{
    const struct
    {
        std::string bytes;
        std::size_t line;
    } cases[] = {
        {"x", 1},
        {"{\n\"a\":1,\n}", 3},
        {"\n", 2},           // end of file just after the first line feed
        {"\xEF\xBB\xBF", 1}, // a mark alone
        {"\xEF\xBB\xBF\n\n[1,]", 3},
        {"{\r\n  \"a\": 1,\r\n  \"b\" 2\r\n}", 3}, // a carriage return is not a line end
    };
    for (const auto &c : cases) {
        auto result = JSONValue::parse(c.bytes);
        // Has to be an ASSERT: std::get below would throw if the text had parsed.
        ASSERT_TRUE(std::holds_alternative<JSONParseError>(result)) << c.bytes;
        const JSONParseError &error = std::get<JSONParseError>(result);
        EXPECT_EQ(HookFormatError::fromParseError(error, c.bytes),
                  HookFormatError::invalidFile(error.reason, c.line))
            << c.bytes;
    }
    EXPECT_EQ(HookFormatError::fromParseError(JSONParseError{0, "unexpected character"}, "\n\n").line, 1u);
    EXPECT_EQ(HookFormatError::fromParseError(JSONParseError{1, "unexpected character"}, "\n\n").line, 2u);
    EXPECT_EQ(HookFormatError::fromParseError(JSONParseError{1, "r"}, "\n\n").text, "r");
}

TEST(HookFormatError, EqualityComparesCaseAndPayloads)
{
    EXPECT_EQ(HookFormatError::unexpectedStructure("the top level is not an object"),
              HookFormatError::unexpectedStructure("the top level is not an object"));
    // The same text under another kind is a different error, and so is another line number in the
    // check after it.
    EXPECT_NE(HookFormatError::unexpectedStructure("x"), HookFormatError::invalidFile("x", std::nullopt));
    EXPECT_NE(HookFormatError::invalidFile("x", 1), HookFormatError::invalidFile("x", 2));
    EXPECT_EQ(HookFormatError::unexpectedStructure("x").kind, HookFormatError::Kind::unexpectedStructure);
}

} // namespace
