/*
 * Feeds hand-built requests to route() and compares each returned Route as a whole, so the status,
 * the signal and the agent must all match. No server runs here. The first test is a table covering
 * refusals, MCP and hook paths. The second covers terminal paths, which share the /vantorel/v1
 * prefix with the hooks and so depend on being recognised first.
 */
#include "Core/Listener/RequestRouter.h"

#include <gtest/gtest.h>

using namespace stayvant;
using namespace stayvant::RequestRouter;

namespace {

HTTPRequest request(std::string method, std::string path, std::string body = {},
                    std::map<std::string, std::string> headers = {})
{
    return HTTPRequest{std::move(method), std::move(path), std::move(headers), std::move(body)};
}

const SignalSource claude = SignalSource::agent(Agent::claude);
const SignalSource cursor = SignalSource::agent(Agent::cursor);

TEST(RequestRouter, RefusalsAndDestinations)
{
    struct Case
    {
        const char *name;
        HTTPRequest request;
        Route route;
    };
    // The same POST to /mcp without this header reaches ToMCP below, so the 403 rows show that the
    // origin alone is enough to refuse a request.
    const std::map<std::string, std::string> foreign{{"origin", "https://example.com"}};
    // A body that is not JSON still routes: the session becomes "default" and the tool id stays
    // empty. The mere presence of cursor_version, even as null, turns a signal on the claude path
    // into a cursor one, and then no agent is named.
    const Case cases[] = {
        {"foreign origin on a hook path", request("POST", "/vantorel/v1/claude/Stop", "", foreign),
         Refuse{HTTPStatus::forbidden}},
        {"foreign origin on mcp", request("POST", "/mcp", "", foreign), Refuse{HTTPStatus::forbidden}},
        {"mcp", request("POST", "/mcp"), ToMCP{}},
        {"mcp with any method", request("GET", "/mcp"), ToMCP{}},
        {"mcp with a trailing slash is no mcp", request("POST", "/mcp/"), Refuse{HTTPStatus::notFound}},
        {"mcp with a query is no mcp", request("POST", "/mcp?x=1"), Refuse{HTTPStatus::notFound}},
        {"unknown path", request("GET", "/nothing"), Refuse{HTTPStatus::notFound}},
        {"hook path with GET", request("GET", "/vantorel/v1/claude/Stop"), Refuse{HTTPStatus::methodNotAllowed}},
        {"hook event", request("POST", "/vantorel/v1/claude/PreToolUse", R"({"session_id":"s1","tool_use_id":"t1"})"),
         ToHook{Signal{claude, SignalKind::toolStarted, "s1", std::string("t1")}, Agent(Agent::claude)}},
        {"no session id", request("POST", "/vantorel/v1/cursor/stop", "not json"),
         ToHook{Signal{cursor, SignalKind::turnEnded, "default", std::nullopt}, Agent(Agent::cursor)}},
        {"Cursor on Claude Code's route", request("POST", "/vantorel/v1/claude/Stop", R"({"cursor_version":null})"),
         ToHook{Signal{cursor, SignalKind::turnEnded, "default", std::nullopt}, std::nullopt}},
        {"test source stamps nobody", request("POST", "/vantorel/v1/test/start"),
         ToHook{Signal{SignalSource::verification(), SignalKind::promptSubmitted, "default", std::nullopt},
                std::nullopt}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(route(c.request), c.route) << c.name;
}

TEST(RequestRouter, TerminalRequestsComeBeforeHooks)
{
    const Route hold = route(request("POST", "/vantorel/v1/shell/hold", R"({"id":"42-7","name":"make"})"));
    ASSERT_TRUE(std::holds_alternative<ToTerminal>(hold));
    EXPECT_EQ(std::get<ToTerminal>(hold).request.id, "42-7");

    // A terminal path the endpoint refuses is answered with its status, never routed on.
    const Route refused = route(request("POST", "/vantorel/v1/shell/hold", "{}"));
    ASSERT_TRUE(std::holds_alternative<Refuse>(refused));
    // Which status it is stays open here; the endpoint's own tests pin a missing id to badRequest.
    EXPECT_NE(std::get<Refuse>(refused).status, HTTPStatus::noContent);
}

} // namespace
