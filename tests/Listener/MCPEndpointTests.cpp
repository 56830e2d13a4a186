/*
 * Calls MCPEndpoint::handle() directly, without a network, and checks status, body, headers and
 * the effect on a fake host. The free helpers build requests and messages; the fixture's methods
 * chain them, so that open() yields a session id which send() and callTool() then pass along. Each
 * test gets a fresh endpoint and fake, and moves time by changing the fake's clock. The tests
 * cover message errors, session life and eviction, client names, the three tools and the Origin
 * check. Many expected bodies are exact strings, so they also fix the order of keys, which is
 * alphabetical.
 */
#include "Core/Listener/MCPEndpoint.h"

#include "tests/Listener/FakeMCPHost.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using namespace stayvant;
using nlohmann::json;
using stayvant::testing::FakeMCPHost;

namespace {

// Compares names case-sensitively and gives the first match, so callers also check the spelling of
// the header. Those that call value() on the result throw, and so fail the test, when the header
// is missing.
std::optional<std::string> header(const HTTPResponse &response, std::string_view name)
{
    for (const auto &[key, value] : response.headers) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

// Without a session the header is left out altogether, which is a different case from sending an
// id the endpoint does not know. The key is lower case here, while the response spells it
// "Mcp-Session-Id".
HTTPRequest request(std::string method, std::string body = {}, std::optional<std::string> session = {})
{
    HTTPRequest r{std::move(method), "/mcp", {}, std::move(body)};
    if (session)
        r.headers["mcp-session-id"] = *session;
    return r;
}

// A discarded id leaves the member out, which makes the message a notification. A null id is
// written as "id":null and still counts as a request that wants an answer.
std::string message(const json &id, const std::string &method, json params = json::object())
{
    json m{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
    if (!id.is_discarded())
        m["id"] = id;
    return m.dump();
}

// Marks "leave this member out". Null cannot serve for that, since a null id is a case of its own.
// The version test uses it in the same way for a missing protocolVersion.
const json noID = json(json::value_t::discarded);

// GoogleTest builds a new fixture object for each test, so sessions, recorded calls and the fake's
// clock do not carry over from one test to the next.
class MCPEndpointTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeMCPHost> host = std::make_shared<FakeMCPHost>();
    MCPEndpoint endpoint{host, "1.4"};

    // Takes a session only so that a test can show that initialize disregards it.
    HTTPResponse initialize(json params = json::object(), std::optional<std::string> session = {})
    {
        return endpoint.handle(
            request("POST", message(1, "initialize", std::move(params)), std::move(session)));
    }

    // Opens a session and gives its id.
    std::string open(json clientInfo = {{"name", "test-client"}})
    {
        // The session id is in the response header, not in the body, so every later request
        // depends on this header being there.
        HTTPResponse answer = initialize({{"protocolVersion", "2025-06-18"}, {"clientInfo", clientInfo}});
        return header(answer, "Mcp-Session-Id").value();
    }

    // The id defaults to 1, which is why the expected answers of the tool tests carry "id":1.
    HTTPResponse send(const std::string &session, const std::string &method, json params = json::object(),
                      const json &id = 1)
    {
        return endpoint.handle(request("POST", message(id, method, std::move(params)), session));
    }

    // Expects 200 for refused calls too: a tool that refuses its arguments reports that inside the
    // result, through isError, not through the HTTP status.
    json callTool(const std::string &session, const std::string &name, json arguments = json::object())
    {
        HTTPResponse answer =
            send(session, "tools/call", {{"name", name}, {"arguments", std::move(arguments)}});
        EXPECT_EQ(answer.status, HTTPStatus::ok);
        return json::parse(answer.body);
    }

    // Gives a visible placeholder for a missing session, so that a failed comparison tells
    // "session gone" from "wrong name".
    std::string nameOf(const std::string &session)
    {
        for (const MCPClient &client : endpoint.clients()) {
            if (client.sessionID == session)
                return client.name;
        }
        return "<no session>";
    }
};

// Every protocol error and the plain requests: status, exact body and headers.
TEST_F(MCPEndpointTest, AnswersEachKindOfMessage)
{
    // The rows name a kind of session instead of an id, because the known id exists only once
    // open() has run.
    enum class Session { none, known, unknown };
    // An empty answer also means that no Content-Type header is expected. The session header is
    // separate, since error bodies come both with it and without it.
    struct Row
    {
        const char *what;
        const char *method;
        std::string body;
        Session session;
        HTTPStatus status;
        std::string answer;
        bool carriesSession;
    };
    // Bad minutes give a successful JSON-RPC answer whose result has isError set, unlike an
    // unknown tool, which gives a JSON-RPC error with code -32602.
    const std::string refusedMinutes =
        R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"minutes must be a whole number from 1 to 1440.","type":"text"}],"isError":true}})";
    auto keepAwake = [](json minutes) {
        return message(1, "tools/call", {{"name", "keep_mac_awake"}, {"arguments", {{"minutes", minutes}}}});
    };
    // The rows also fix the order of the checks. A client's answer is accepted with no session, an
    // unknown one or no "jsonrpc" member, so it is recognized before those are looked at. The
    // session is settled before the method: from there on errors such as -32601 come with status
    // 200 and the session header, while earlier ones have a 4xx status and no session header. In
    // "nested deeply" the 126 arrays sit inside the message object, 127 levels in all, and the id
    // must come back whole.
    const std::vector<Row> rows{
        {"not JSON", "POST", "{nope", Session::known, HTTPStatus::badRequest,
         R"({"error":{"code":-32700,"message":"Parse error: expected one JSON-RPC message"},"id":null,"jsonrpc":"2.0"})",
         false},
        {"a batch", "POST", "[" + message(1, "ping") + "]", Session::known, HTTPStatus::badRequest,
         R"({"error":{"code":-32700,"message":"Parse error: expected one JSON-RPC message"},"id":null,"jsonrpc":"2.0"})",
         false},
        {"a bare value", "POST", "5", Session::known, HTTPStatus::badRequest,
         R"({"error":{"code":-32700,"message":"Parse error: expected one JSON-RPC message"},"id":null,"jsonrpc":"2.0"})",
         false},
        {"nested too deep", "POST",
         R"({"jsonrpc":"2.0","method":"ping","id":)" + std::string(100'000, '[') + std::string(100'000, ']')
             + "}",
         Session::known, HTTPStatus::badRequest,
         R"({"error":{"code":-32700,"message":"Parse error: expected one JSON-RPC message"},"id":null,"jsonrpc":"2.0"})",
         false},
        {"nested deeply", "POST", message(json::parse(std::string(126, '[') + std::string(126, ']')), "ping"),
         Session::known, HTTPStatus::ok,
         R"({"id":)" + std::string(126, '[') + std::string(126, ']') + R"(,"jsonrpc":"2.0","result":{}})",
         true},
        {"version 1.0", "POST", R"({"jsonrpc":"1.0","id":7,"method":"ping"})", Session::known,
         HTTPStatus::badRequest,
         R"({"error":{"code":-32600,"message":"Invalid request"},"id":7,"jsonrpc":"2.0"})", false},
        {"method not a text", "POST", R"({"jsonrpc":"2.0","method":3})", Session::known,
         HTTPStatus::badRequest,
         R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})", false},
        {"a client's answer", "POST", R"({"jsonrpc":"2.0","id":3,"result":{}})", Session::none,
         HTTPStatus::accepted, "", false},
        {"a client's error answer", "POST", R"({"error":{"code":1}})", Session::unknown, HTTPStatus::accepted,
         "", false},
        {"no session header", "POST", message("a", "ping"), Session::none, HTTPStatus::badRequest,
         R"({"error":{"code":-32600,"message":"Missing Mcp-Session-Id header"},"id":"a","jsonrpc":"2.0"})",
         false},
        {"unknown session", "POST", message(4, "tools/list"), Session::unknown, HTTPStatus::notFound,
         R"({"error":{"code":-32001,"message":"Unknown session"},"id":4,"jsonrpc":"2.0"})", false},
        {"notification", "POST", message(noID, "notifications/initialized"), Session::known,
         HTTPStatus::accepted, "", false},
        {"notification, unknown session", "POST", message(noID, "notifications/initialized"),
         Session::unknown, HTTPStatus::notFound,
         R"({"error":{"code":-32001,"message":"Unknown session"},"id":null,"jsonrpc":"2.0"})", false},
        {"null id is a request", "POST", message(nullptr, "ping"), Session::known, HTTPStatus::ok,
         R"({"id":null,"jsonrpc":"2.0","result":{}})", true},
        {"ping", "POST", message(1, "ping"), Session::known, HTTPStatus::ok,
         R"({"id":1,"jsonrpc":"2.0","result":{}})", true},
        {"unknown method", "POST", message(2, "resources/list"), Session::known, HTTPStatus::ok,
         R"({"error":{"code":-32601,"message":"Method not found: resources/list"},"id":2,"jsonrpc":"2.0"})",
         true},
        {"unknown tool", "POST", message(1, "tools/call", {{"name", "sleep_now"}}), Session::known,
         HTTPStatus::ok,
         R"({"error":{"code":-32602,"message":"Unknown tool: sleep_now"},"id":1,"jsonrpc":"2.0"})", true},
        {"tool name not a text", "POST", message(1, "tools/call", {{"name", 5}}), Session::known,
         HTTPStatus::ok, R"({"error":{"code":-32602,"message":"Missing tool name"},"id":1,"jsonrpc":"2.0"})",
         true},
        {"params not an object", "POST",
         R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":["keep_mac_awake"]})", Session::known,
         HTTPStatus::ok, R"({"error":{"code":-32602,"message":"Missing tool name"},"id":1,"jsonrpc":"2.0"})",
         true},
        {"minutes 0", "POST", keepAwake(0), Session::known, HTTPStatus::ok, refusedMinutes, true},
        {"minutes 1441", "POST", keepAwake(1441), Session::known, HTTPStatus::ok, refusedMinutes, true},
        {"minutes -5", "POST", keepAwake(-5), Session::known, HTTPStatus::ok, refusedMinutes, true},
        {"minutes 2.5", "POST", keepAwake(2.5), Session::known, HTTPStatus::ok, refusedMinutes, true},
        {"minutes true", "POST", keepAwake(true), Session::known, HTTPStatus::ok, refusedMinutes, true},
        {"minutes \"10\"", "POST", keepAwake("10"), Session::known, HTTPStatus::ok, refusedMinutes, true},
        {"minutes null", "POST", keepAwake(nullptr), Session::known, HTTPStatus::ok, refusedMinutes, true},
        {"DELETE without session", "DELETE", "", Session::none, HTTPStatus::notFound, "", false},
        {"DELETE of an unknown session", "DELETE", "", Session::unknown, HTTPStatus::notFound, "", false},
        {"GET", "GET", "", Session::known, HTTPStatus::methodNotAllowed, "", false},
        {"PUT", "PUT", "{}", Session::none, HTTPStatus::methodNotAllowed, "", false},
    };

    // All rows share this session, so no row may end it or take a hold. The DELETE rows therefore
    // use no session or an unknown one.
    const std::string known = open();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::optional<std::string> session;
        if (row.session == Session::known)
            session = known;
        else if (row.session == Session::unknown)
            session = "6F1E9C43-5E4B-4D8A-9B1F-2A7C3D4E5F60";
        // The unknown id has the same form as a real one, so it is refused for not being open, not
        // for its shape.
        HTTPResponse answer = endpoint.handle(request(row.method, row.body, session));

        EXPECT_EQ(answer.status, row.status);
        EXPECT_EQ(answer.body, row.answer);
        // Built in the order in which the endpoint must add them, because the comparison is of
        // whole vectors. A header too many fails just like a missing one.
        std::vector<HTTPResponse::Header> headers;
        if (!row.answer.empty())
            headers.emplace_back("Content-Type", "application/json");
        if (row.carriesSession)
            headers.emplace_back("Mcp-Session-Id", known);
        if (row.status == HTTPStatus::methodNotAllowed)
            headers.emplace_back("Allow", "POST, DELETE");
        EXPECT_EQ(answer.headers, headers);
    }
    // These run after the loop and cover all rows together. The single client left is the session
    // opened above, so no row opened another or closed that one.
    EXPECT_TRUE(host->keepAwakeCalls.empty()) << "a refused call held the computer";
    EXPECT_TRUE(host->released.empty());
    EXPECT_EQ(endpoint.clients().size(), 1u);
}

TEST_F(MCPEndpointTest, InitializeOpensASessionWithTheServersDescription)
{
    HTTPResponse answer = initialize({{"protocolVersion", "2025-06-18"}, {"clientInfo", {{"name", "x"}}}});
    ASSERT_EQ(answer.status, HTTPStatus::ok);
    std::string session = header(answer, "Mcp-Session-Id").value();
    // The form of a random UUID, version 4, in upper case: the third group starts with 4 and the
    // fourth with 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(
        session, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << session;
    EXPECT_EQ(
        answer.body,
        R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},)"
        R"("instructions":"Stayvant keeps this computer from sleeping. Call keep_mac_awake before long-running work )"
        R"((builds, test suites, downloads, agent runs) with a generous number of minutes, and allow_sleep when )"
        R"(the work is done. The hold also ends by itself when its time runs out.",)"
        R"("protocolVersion":"2025-06-18","serverInfo":{"name":"stayvant","title":"Stayvant","version":"1.4"}}})");
    // The session works at once. The client need not send notifications/initialized first.
    EXPECT_EQ(send(session, "ping").status, HTTPStatus::ok);
}

TEST_F(MCPEndpointTest, InitializeAlwaysOpensANewSession)
{
    std::string first = open();
    // A session header, known or not, is ignored; a missing id is answered with null.
    HTTPResponse again = initialize({}, first);
    // The empty braces make a null json here, not an empty object, so this call and the one before
    // it also show that initialize accepts "params":null.
    HTTPResponse unknown = initialize({}, "nonsense");
    HTTPResponse withoutID = endpoint.handle(request("POST", message(noID, "initialize")));
    for (const HTTPResponse *answer : {&again, &unknown, &withoutID}) {
        EXPECT_EQ(answer->status, HTTPStatus::ok);
        EXPECT_NE(header(*answer, "Mcp-Session-Id"), first);
    }
    EXPECT_EQ(json::parse(withoutID.body).at("id"), nullptr);
    // The one from open() and the three from the calls above. A repeated initialize does not
    // replace the session named in its header.
    EXPECT_EQ(endpoint.clients().size(), 4u);
}

TEST_F(MCPEndpointTest, NegotiatesTheProtocolVersion)
{
    // A version the endpoint knows is echoed. Anything else gets 2025-06-18: a later date, a
    // number, a missing member, and also 2025-01-01, which is not rounded down to the known
    // 2024-11-05.
    const std::vector<std::pair<json, std::string>> cases{
        {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
        {"2025-11-25", "2025-06-18"}, {"2025-01-01", "2025-06-18"}, {20250618, "2025-06-18"},
        {noID, "2025-06-18"},
    };
    for (const auto &[offered, chosen] : cases) {
        // Only a discarded entry leaves the member out; the number 20250618 is really sent, as a
        // value of the wrong type.
        json params = json::object();
        if (!offered.is_discarded())
            params["protocolVersion"] = offered;
        SCOPED_TRACE(params.dump());
        EXPECT_EQ(json::parse(initialize(params).body)["result"]["protocolVersion"], chosen);
    }
}

TEST_F(MCPEndpointTest, NamesClientsByTheirFirstSixtyCharacters)
{
    const std::string family =
        "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one character, five code points
    const std::string eAcute = "e\u0301";             // one character, two code points
    // A title that is text wins over the name even if nothing is left of it after trimming: the
    // blank title gives "MCP client", not "n". A title of another type, like 42, is passed over
    // and the name is used. The limit counts characters as a reader sees them: 59 letters plus the
    // family emoji make 60, so the emoji stays whole and only the "b" is dropped. Control
    // characters are removed without a space in their place, so "two\nlines" becomes "twolines".
    const std::vector<std::pair<json, std::string>> cases{
        {{{"title", std::string(100, 'T')}, {"name", "n"}}, std::string(60, 'T')},
        {{{"title", "   \n\t "}, {"name", "n"}}, "MCP client"},
        {{{"title", 42}, {"name", "Name"}}, "Name"},
        {{{"name", "  Editor  "}}, "Editor"},
        {{{"version", "1"}}, "MCP client"},
        {"not an object", "MCP client"},
        {{{"name", std::string(59, 'a') + family + "b"}}, std::string(59, 'a') + family},
        {{{"name", std::string(59, 'a') + eAcute + "b"}}, std::string(59, 'a') + eAcute},
        // Cut first, then trimmed: the 60th character is a space.
        {{{"name", std::string(59, 'a') + " b"}}, std::string(59, 'a')},
        // Controls and bidirectional overrides never reach the user or other clients.
        {{{"name", "Evil\u202Egnp.exe\u202C\u2066"}}, "Evilgnp.exe"},
        {{{"name", "two\nlines\u0007"}}, "twolines"},
        {{{"name", "\u200F\u0000"}}, "MCP client"},
    };
    for (const auto &[info, name] : cases) {
        SCOPED_TRACE(info.dump());
        // Looks the name up by session id, because the sessions of the earlier cases are still
        // open beside this one.
        EXPECT_EQ(nameOf(open(info)), name);
    }
}

TEST_F(MCPEndpointTest, ListsTheThreeToolsWordForWord)
{
    std::string session = open();
    HTTPResponse answer = send(session, "tools/list", json::object(), 2);
    ASSERT_EQ(answer.status, HTTPStatus::ok);
    // Parsed before the comparison, so the order of keys in this text is free, while the order of
    // the tools in the array is not.
    const json expected = json::parse(R"([
      {"name": "keep_mac_awake", "title": "Keep the computer awake",
       "description": "Stops this computer from going to sleep for the given number of minutes, on behalf of the calling client. Calling it again replaces the earlier request. The hold ends by itself after the time runs out, or earlier with allow_sleep. The display may still turn off unless the user asked Stayvant to keep it on.",
       "inputSchema": {"type": "object", "additionalProperties": false, "properties": {
         "minutes": {"type": "integer", "minimum": 1, "maximum": 1440, "description": "How long to keep the computer awake, 1 to 1440 minutes. Defaults to 60."},
         "reason": {"type": "string", "maxLength": 120, "description": "A short note shown to the user, e.g. \"running the test suite\"."}}},
       "annotations": {"readOnlyHint": false, "destructiveHint": false, "idempotentHint": true, "openWorldHint": false}},
      {"name": "allow_sleep", "title": "Allow the computer to sleep",
       "description": "Ends this client's request to keep the computer awake. Other agents or the user may still keep it awake.",
       "inputSchema": {"type": "object", "properties": {}, "additionalProperties": false},
       "annotations": {"readOnlyHint": false, "destructiveHint": false, "idempotentHint": true, "openWorldHint": false}},
      {"name": "get_status", "title": "Get the keep-awake status",
       "description": "Tells whether the computer is being kept awake and why: agent sessions, apps holding it over MCP, the manual timer, and whether low battery currently lets it sleep.",
       "inputSchema": {"type": "object", "properties": {}, "additionalProperties": false},
       "annotations": {"readOnlyHint": true, "destructiveHint": false, "idempotentHint": true, "openWorldHint": false}}
    ])");
    EXPECT_EQ(json::parse(answer.body),
              (json{{"jsonrpc", "2.0"}, {"id", 2}, {"result", {{"tools", expected}}}}));
    // The parsed comparison cannot see the order of keys. This prefix of the raw body does, down
    // to the annotations of the first tool.
    EXPECT_TRUE(answer.body.starts_with(
        R"({"id":2,"jsonrpc":"2.0","result":{"tools":[{"annotations":{"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,"readOnlyHint":false},"description":"Stops)"));
}

TEST_F(MCPEndpointTest, KeepsTheMacAwakeForTheGivenMinutes)
{
    std::string session = open({{"title", "Editor"}});
    // 90 minutes ending at 11:30 put the fake's clock at 10:00. The expected text and the
    // structured content both depend on that start time.
    json answer =
        callTool(session, "keep_mac_awake", {{"minutes", 90}, {"reason", "running the test suite"}});
    EXPECT_EQ(answer, json::parse(R"({"id":1,"jsonrpc":"2.0","result":{
        "content":[{"type":"text","text":"The computer will stay awake until 2025-06-18T11:30:00Z (90 min), unless allow_sleep is called first. Low battery may still let it sleep if the user chose so."}],
        "structuredContent":{"keptAwakeUntil":"2025-06-18T11:30:00Z","minutes":90},"isError":false}})"));
    ASSERT_EQ(host->keepAwakeCalls.size(), 1u);
    EXPECT_EQ(host->keepAwakeCalls[0].client, (MCPClient{session, "Editor"}));
    EXPECT_EQ(host->keepAwakeCalls[0].reason, "running the test suite");

    // A reason of nullopt means that the host was given none, which is not the same as an empty
    // text.
    struct Case
    {
        json arguments;
        int minutes;
        std::optional<std::string> reason;
    };
    // Missing minutes mean 60. 30.0 passes as a whole number, although 2.5 is refused elsewhere. A
    // reason that is not text is dropped without refusing the call, an empty one stays empty, and
    // the unknown "extra" is ignored although the schema rules it out. Reasons are cut to 120
    // characters: 200 letters become 120, and the quote with 300 brackets becomes the quote and
    // 119 brackets. That quote is escaped in the JSON, so the check for nesting must not take it
    // for the end of the text.
    const std::vector<Case> cases{
        {json::object(), 60, std::nullopt},
        {{{"minutes", 30.0}, {"reason", 7}}, 30, std::nullopt},
        {{{"minutes", 1440}, {"reason", ""}, {"extra", true}}, 1440, ""},
        {{{"minutes", 1}, {"reason", std::string(200, 'r')}}, 1, std::string(120, 'r')},
        {{{"reason", "tests \u202Ereversed\u202C\r\n"}}, 60, "tests reversed"},
        // Brackets inside texts do not count as nesting.
        {{{"reason", "\"" + std::string(300, '[')}}, 60, "\"" + std::string(119, '[')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        json result = callTool(session, "keep_mac_awake", c.arguments)["result"];
        EXPECT_EQ(result["isError"], false);
        EXPECT_EQ(result["structuredContent"]["minutes"], c.minutes);
        // The answer and the call that reached the host are checked separately. back() is the call
        // of this round, since the host's log grows with every case.
        EXPECT_EQ(host->keepAwakeCalls.back().minutes, c.minutes);
        EXPECT_EQ(host->keepAwakeCalls.back().reason, c.reason);
    }
}

TEST_F(MCPEndpointTest, ARefusedCallLeavesTheEarlierHold)
{
    std::string session = open();
    callTool(session, "keep_mac_awake", {{"minutes", 10}});
    // 2.5 is refused before the host hears of it. The host still has one recorded call and nothing
    // released, so the hold was not dropped and taken again.
    json refused = callTool(session, "keep_mac_awake", {{"minutes", 2.5}});
    EXPECT_EQ(refused["result"]["isError"], true);
    EXPECT_EQ(host->keepAwakeCalls.size(), 1u);
    EXPECT_TRUE(host->released.empty());
    // 10 minutes are 600 seconds, counted from a clock that has not moved since the first call.
    EXPECT_EQ(host->holds.at(session).until, host->now + Seconds{600});
}

TEST_F(MCPEndpointTest, AllowSleepReleasesTheCallersHold)
{
    std::string holder = open({{"name", "holder"}});
    std::string other = open({{"name", "other"}});
    // Called without arguments, so both holds get the default length. Two holders are needed to
    // show that a release touches only the caller's.
    callTool(holder, "keep_mac_awake");
    callTool(other, "keep_mac_awake");

    const json released = json::parse(R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"type":"text",
        "text":"Released. The computer may sleep again unless something else keeps it awake."}],"isError":false}})");
    // An argument the tool does not have is ignored, not refused.
    EXPECT_EQ(callTool(holder, "allow_sleep", {{"ignored", 1}}), released);
    EXPECT_FALSE(host->holds.contains(holder));
    EXPECT_TRUE(host->holds.contains(other));
    // Without a hold the answer is the same.
    EXPECT_EQ(callTool(holder, "allow_sleep"), released);
}

TEST_F(MCPEndpointTest, GetStatusGivesTheDocumentAsTextAndAsObject)
{
    std::string mine = open({{"name", "mine"}});
    std::string theirs = open({{"name", "theirs"}});
    callTool(mine, "keep_mac_awake", {{"reason", "build"}});
    callTool(theirs, "keep_mac_awake");

    json result = callTool(mine, "get_status")["result"];
    // Asked of the fake directly, as the same client and at the same time on its clock, so the two
    // documents can be compared whole.
    json document = host->status(MCPClient{mine, "mine"});
    EXPECT_EQ(result["structuredContent"], document);
    EXPECT_EQ(result["content"][0]["text"], document.dump());
    EXPECT_EQ(result["isError"], false);
    // Each row must be marked as the caller's exactly when it carries the caller's name. This
    // works because the two sessions were given different names.
    for (const json &row : result["structuredContent"]["mcpHolds"])
        EXPECT_EQ(row["yours"], row["client"] == "mine");
}

TEST_F(MCPEndpointTest, DeleteEndsTheSessionAndItsHold)
{
    std::string session = open();
    callTool(session, "keep_mac_awake");
    HTTPResponse deleted = endpoint.handle(request("DELETE", "", session));
    // Compares the whole response: no body and no headers, so the id of the ended session is not
    // sent back either.
    EXPECT_EQ(deleted, (HTTPResponse{HTTPStatus::noContent, {}, {}}));
    EXPECT_FALSE(host->holds.contains(session));
    ASSERT_EQ(host->released.size(), 1u);
    EXPECT_EQ(host->released[0].sessionID, session);
    // The order of use is kept apart from the client list, and the ended session has to leave it
    // as well.
    EXPECT_TRUE(endpoint.recency().empty());

    // The id is now treated like one that was never issued, both for a second DELETE and for a
    // message.
    EXPECT_EQ(endpoint.handle(request("DELETE", "", session)).status, HTTPStatus::notFound);
    EXPECT_EQ(send(session, "ping").status, HTTPStatus::notFound);
}

TEST_F(MCPEndpointTest, AnswersNothingWhileSwitchedOffOrWithoutHost)
{
    std::string session = open();
    host->enabled = false;
    // One request of each kind. All get a bare 404, even those answered differently while switched
    // on: GET would get 405, and the others would reach the session.
    for (HTTPRequest r :
         {request("POST", message(1, "initialize")), request("POST", message(1, "ping"), session),
          request("DELETE", "", session), request("GET")}) {
        SCOPED_TRACE(r.method);
        EXPECT_EQ(endpoint.handle(r), (HTTPResponse{HTTPStatus::notFound, {}, {}}));
    }
    // The DELETE in the loop must have had no effect: nothing was released, and the ping below
    // still finds the session.
    EXPECT_TRUE(host->released.empty());

    // Sessions survive switching off and on.
    host->enabled = true;
    EXPECT_EQ(send(session, "ping").status, HTTPStatus::ok);

    // Drops the test's own reference to the fake. The host was switched on again above, so the 404
    // can only come from the host being gone: the endpoint must not keep it alive.
    host.reset();
    EXPECT_EQ(endpoint.handle(request("POST", message(1, "ping"), session)).status, HTTPStatus::notFound);
}

TEST_F(MCPEndpointTest, EvictsTheOldestSessionThatHoldsNothing)
{
    // Fills the endpoint to its limit, so that the next open() has to evict. The indexes used
    // below need a limit of at least four.
    std::vector<std::string> sessions;
    for (std::size_t i = 0; i < MCPEndpoint::maximumSessions; ++i)
        sessions.push_back(open());
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        // Sessions 1 and 3 stay idle. The calls make the others more recently used than these two,
        // with session 0 the oldest among the holders.
        if (i != 1 && i != 3)
            callTool(sessions[i], "keep_mac_awake");
    }
    // A notification touches its session: the second is now the newest of the idle two.
    EXPECT_EQ(
        endpoint.handle(request("POST", message(noID, "notifications/initialized"), sessions[1])).status,
        HTTPStatus::accepted);
    // Cleared so that the counts at the end cover only releases caused by eviction.
    host->released.clear();

    // One session too many. Of the idle two, session 3 is now the one unused for longest, so it
    // goes, although session 0 is the older of the holders.
    std::string newest = open();
    EXPECT_EQ(send(sessions[3], "ping").status, HTTPStatus::notFound);
    EXPECT_EQ(send(sessions[1], "ping").status, HTTPStatus::ok);
    EXPECT_EQ(endpoint.clients().size(), MCPEndpoint::maximumSessions);

    // When every older session holds, the oldest goes, never the one just opened.
    callTool(sessions[1], "keep_mac_awake");
    // Now all the older sessions hold, so the next open() finds no idle one but its own. Session 0
    // was last used in the loop above and is the oldest.
    callTool(newest, "keep_mac_awake");
    std::string idle = open();
    EXPECT_EQ(send(sessions[0], "ping").status, HTTPStatus::notFound);
    for (const std::string &kept : {sessions[2], newest, idle})
        EXPECT_EQ(send(kept, "ping").status, HTTPStatus::ok);
    // The evicted ids must leave the order of use too, and the pings to them above must not have
    // put them back.
    EXPECT_EQ(endpoint.recency().size(), MCPEndpoint::maximumSessions);

    // The evicted holder's hold ends with its session: no client could release it any more.
    EXPECT_FALSE(host->holds.contains(sessions[0]));
    // Session 3 is reported to the host as well, although it held nothing: eviction releases
    // without asking whether there is a hold.
    ASSERT_EQ(host->released.size(), 2u);
    EXPECT_EQ(host->released[0].sessionID, sessions[3]);
    EXPECT_EQ(host->released[1].sessionID, sessions[0]);
}

TEST_F(MCPEndpointTest, AHoldThatRanOutCountsAsNotHolding)
{
    std::vector<std::string> sessions;
    for (std::size_t i = 0; i < MCPEndpoint::maximumSessions; ++i) {
        sessions.push_back(open());
        // Every session takes a hold, and only session 5 asks for a single minute. The limit must
        // therefore be at least six for this test to work.
        callTool(sessions.back(), "keep_mac_awake", {{"minutes", i == 5 ? 1 : 60}});
    }
    // One second past the 60 seconds of session 5, while the others have almost an hour left.
    // Session 5 is then the only one that counts as idle and is evicted, although session 0 is
    // older.
    host->now += Seconds{61};
    open();
    EXPECT_EQ(send(sessions[5], "ping").status, HTTPStatus::notFound);
    EXPECT_EQ(send(sessions[0], "ping").status, HTTPStatus::ok);
}

TEST(MCPOriginTest, AllowsOnlyLoopbackPages)
{
    const std::vector<std::pair<std::optional<std::string>, bool>> cases{
        {std::nullopt, true},
        {"http://localhost", true},
        {"https://localhost:3000", true},
        {"http://127.0.0.1:49137/page", true},
        {"http://[::1]:8080", true},
        {"vscode-webview://localhost", true},
        {"http://user@localhost", true},
        {"null", false},
        {"", false},
        {"localhost", false},
        {"localhost:3000", false},
        {"http://LOCALHOST", false},
        {"http://localhost.evil.com", false},
        {"http://localhost@evil.com", false},
        {"https://example.com", false},
        {"http://127.0.0.2", false},
        {"http://[::2]", false},
        {"http:///path", false},
        {"http://local host", false},
        {"http://localhost:80a", false},
    };
    for (const auto &[origin, allowed] : cases) {
        SCOPED_TRACE(origin.value_or("<none>"));
        EXPECT_EQ(MCPEndpoint::isAllowedOrigin(origin), allowed);
    }
}

} // namespace
