/*
 * Checks the two steps that turn a hook's request into something the program can use: the path
 * gives a source, an event name and a signal kind, and the JSON body gives the session and tool
 * IDs. Paths are strict, so a near miss yields no route. Bodies are lenient, so broken JSON or
 * unusable values yield absent IDs instead of an error. Both steps are run over literal inputs.
 */
#include "Core/Listener/HookRoute.h"
#include "Core/Listener/PayloadExtractor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace stayvant;

namespace {

const SignalSource claude = SignalSource::agent(Agent::claude);
const SignalSource cursor = SignalSource::agent(Agent::cursor);
// Its path segment is "test", not the name of the factory function.
const SignalSource test = SignalSource::verification();

TEST(HookRoute, PathsOfTheCatalogue)
{
    EXPECT_EQ(HookRoute::fromPath("/vantorel/v1/claude/Stop"),
              (HookRoute{claude, "Stop", SignalKind::turnEnded}));
    EXPECT_EQ(HookRoute::fromPath("/vantorel/v1/test/start"),
              (HookRoute{test, "start", SignalKind::promptSubmitted}));
    // Names belong to the source: cursor's lower-case stop and claude's Stop both mean turnEnded.
    EXPECT_EQ(HookRoute::fromPath("/vantorel/v1/cursor/stop"),
              (HookRoute{cursor, "stop", SignalKind::turnEnded}));
    EXPECT_EQ(HookRoute::fromPath("/vantorel/v1/claude/PostToolUse"),
              (HookRoute{claude, "PostToolUse", SignalKind::toolFinished}));

    // Every path written for a catalogue event routes back to it.
    EXPECT_EQ(HookRoute::path(test, "stop"), "/vantorel/v1/test/stop");
    EXPECT_EQ(HookRoute::fromPath(HookRoute::path(test, "stop")),
              (HookRoute{test, "stop", SignalKind::turnEnded}));
}

TEST(HookRoute, AnythingElseIsAbsent)
{
    // Most of these are one small change away from a valid path. Nothing is normalised first:
    // St%6Fp would decode to Stop, yet it is compared as it stands. An event must also belong to
    // its own source, so cursor with a capital Stop is absent.
    for (const char *path : {
             "/vantorel/v1/claude/Stop?x=1",
             "/vantorel/v1/claude/Stop?",
             "/vantorel/v1/claude/Stop/",
             "/vantorel/v1/claude",
             "/vantorel/v1/claude/",
             "/vantorel/v1//Stop",
             "/vantorel/v1/Claude/Stop",
             "/vantorel/v2/claude/Stop",
             "/vantorel/v1/cursor/Stop",
             "/vantorel/v1/codex/StopFailure",
             "/vantorel/v1/claude/St%6Fp",
             "/vantorel/v1/test/Stop",
             "/vantorel/v1/shell/hold",
             "vantorel/v1/claude/Stop",
             "/vantorel/v1/claude//Stop",
         }) {
        EXPECT_FALSE(HookRoute::fromPath(path)) << path;
    }
}

TEST(PayloadExtractor, KeysInOrderAndTheValueRules)
{
    using IDs = PayloadExtractor::IDs;
    // 200 characters is the longest ID accepted. The row that adds one more ~ makes it 201, and
    // the next key is used.
    const std::string longest(200, '~');
    // Keys have a fixed rank whatever their order in the body: tool_use_id wins over call_id
    // although it comes second. A value that is empty, too long or holds a control or non-ASCII
    // character is passed over for the next key. Numbers become text; booleans, null, arrays and
    // objects do not count. For cursor_version its presence is enough, even as null.
    const std::vector<std::pair<std::string, IDs>> table{
        {R"({"session_id":"s1","tool_use_id":"t1"})", {"s1", "t1", false}},
        {R"({"session_id":"","conversation_id":"c1"})", {"c1", std::nullopt, false}},
        {R"({"session_id":")" + longest + R"("})", {longest, std::nullopt, false}},
        {R"({"session_id":")" + longest + R"(~","sessionId":"s3"})", {"s3", std::nullopt, false}},
        {R"({"session_id":"a\tb","conversation_id":"with space"})", {"with space", std::nullopt, false}},
        {R"({"session_id":"a\nb","sessionId":"caf\u00e9"})", {}},
        {R"({"session_id":42,"call_id":1.5})", {"42", "1.5", false}},
        {R"({"session_id":true,"conversation_id":null,"sessionId":["x"],"tool_call_id":{"a":1}})", {}},
        {R"({"call_id":"c","tool_use_id":"t"})", {std::nullopt, "t", false}},
        {R"({"toolUseId":"u","tool_call_id":""})", {std::nullopt, "u", false}},
        {R"({"session_id":"s","cursor_version":null})", {"s", std::nullopt, true}},
        {R"({"payload":{"session_id":"nested"}})", {}},
        {R"(["session_id","s"])", {}},
        {R"("session_id")", {}},
        {"", {}},
        {"{not json", {}},
    };
    for (const auto &[body, expected] : table) {
        const IDs ids = PayloadExtractor::extract(body);
        EXPECT_EQ(ids.sessionID, expected.sessionID) << body;
        EXPECT_EQ(ids.toolID, expected.toolID) << body;
        EXPECT_EQ(ids.fromCursor, expected.fromCursor) << body;
    }
}

TEST(PayloadExtractor, CharacterTest)
{
    // Empty text holds no bad character, so this check alone does not rule it out; extract passes
    // over empty values itself.
    EXPECT_FALSE(PayloadExtractor::containsControlOrNonASCII(""));
    // Space and ~ are the two ends of the accepted range; the loop below tries 0x1F and 0x7F, just
    // outside it.
    EXPECT_FALSE(PayloadExtractor::containsControlOrNonASCII(" !az~09"));
    for (const char *text : {"a\x7f", "\x1f", "tab\t", "caf\xc3\xa9", "zero\xe2\x80\x8bwidth"})
        EXPECT_TRUE(PayloadExtractor::containsControlOrNonASCII(text)) << text;
}

} // namespace
