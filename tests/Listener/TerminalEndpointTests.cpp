/*
 * Checks the terminal endpoint as plain functions, without a server or a shell. parse() turns a
 * request into a terminal request, a refusal status or NotTerminal, and apply() takes such a
 * request with the current holds and a time and returns new holds or a status. Time is passed in
 * as an argument, so expiry is tested by adding seconds to t0 rather than by waiting. The last
 * test pins the text of the zsh function that sends these requests.
 */
#include "Core/Listener/TerminalEndpoint.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace stayvant;
using TerminalEndpoint::Holds;
using TerminalEndpoint::NotTerminal;
using TerminalEndpoint::Parsed;

namespace {

const Date t0{Seconds{1'800'000'000.0}};

HTTPRequest post(std::string path, std::string body)
{
    return HTTPRequest{"POST", std::move(path), {}, std::move(body)};
}

TerminalRequest hold(std::string id, std::string name = "cargo")
{
    return TerminalRequest{TerminalRequest::Action::hold, std::move(id), std::move(name)};
}

TEST(TerminalEndpoint, Parse)
{
    // The longest id that is accepted; the row that appends one more x, making 201, is refused.
    const std::string id200(200, 'x');
    // An id must be a non-empty string of printable ASCII: a space passes, while a tab, an
    // accented letter or a number gives badRequest. The name is treated more leniently, and 42
    // simply becomes empty. "/shell" without a slash is left to other handlers, but anything below
    // "/shell/" is claimed here and refused if it is unknown.
    const std::vector<std::pair<HTTPRequest, Parsed>> table{
        {post("/vantorel/v1/shell/hold", R"({"id":"123-4567","name":"cargo"})"), hold("123-4567")},
        {post("/vantorel/v1/shell/release", R"({"id":"123-4567"})"),
         TerminalRequest{TerminalRequest::Action::release, "123-4567", ""}},
        {post("/vantorel/v1/shell/hold", R"({"id":")" + id200 + R"(","name":42})"), hold(id200, "")},
        {post("/vantorel/v1/shell/hold", R"({"id":"a b","name":"my build!.sh"})"), hold("a b", "mybuild.sh")},
        {post("/vantorel/v1/shell", "{}"), NotTerminal{}},
        {post("/vantorel/v1/claude/Stop", "{}"), NotTerminal{}},
        {post("/vantorel/v1/shell/", R"({"id":"1"})"), HTTPStatus::notFound},
        {post("/vantorel/v1/shell/Hold", R"({"id":"1"})"), HTTPStatus::notFound},
        {post("/vantorel/v1/shell/hold/x", R"({"id":"1"})"), HTTPStatus::notFound},
        {post("/vantorel/v1/shell/hold?x=1", R"({"id":"1"})"), HTTPStatus::notFound},
        {HTTPRequest{"GET", "/vantorel/v1/shell/hold", {}, {}}, HTTPStatus::methodNotAllowed},
        {post("/vantorel/v1/shell/hold", R"({"id":")" + id200 + R"(x"})"), HTTPStatus::badRequest},
        {post("/vantorel/v1/shell/hold", R"({"id":"a\tb"})"), HTTPStatus::badRequest},
        {post("/vantorel/v1/shell/hold", R"({"id":"caf\u00e9"})"), HTTPStatus::badRequest},
        {post("/vantorel/v1/shell/hold", R"({"id":""})"), HTTPStatus::badRequest},
        {post("/vantorel/v1/shell/hold", R"({"id":12})"), HTTPStatus::badRequest},
        {post("/vantorel/v1/shell/hold", R"({"name":"x"})"), HTTPStatus::badRequest},
        {post("/vantorel/v1/shell/hold", R"(["id","x"])"), HTTPStatus::badRequest},
        {post("/vantorel/v1/shell/hold", "not json"), HTTPStatus::badRequest},
    };
    for (const auto &[request, expected] : table)
        EXPECT_EQ(TerminalEndpoint::parse(request), expected)
            << request.method << ' ' << request.path << ' ' << request.body;
}

TEST(TerminalEndpoint, SanitizedName)
{
    // Characters are filtered before the length is cut: an accented letter followed by 45 b's
    // gives 40 b's, not 39.
    const std::vector<std::pair<std::string, std::string>> table{
        {"my build!.sh", "mybuild.sh"},
        {std::string(50, 'a'), std::string(40, 'a')},
        {"g++-12_x.Y", "g++-12_x.Y"},
        {"caf\u00e9", "caf"},
        {"cafe\u0301s", "cafs"}, // "e" with a combining accent is one character, not an "e"
        {"\u00e9" + std::string(45, 'b'), std::string(40, 'b')},
        {"a\r\nb\t/c", "abc"},
        {"", ""},
    };
    for (const auto &[name, expected] : table)
        EXPECT_EQ(TerminalEndpoint::sanitizedName(name), expected) << name;
}

TEST(TerminalEndpoint, HoldRenewAndRelease)
{
    auto first = TerminalEndpoint::apply(hold("123-4567"), {}, t0);
    ASSERT_TRUE(std::holds_alternative<Holds>(first));
    const Holds &holds = std::get<Holds>(first);
    ASSERT_EQ(holds.size(), 1u);
    EXPECT_EQ(holds.at("terminal:123-4567"),
              (ExternalHold{ExternalHold::Terminal{}, "cargo", std::nullopt, t0, t0 + Seconds{180}}));

    // A renewal keeps the start and moves the end, also after the hold ran out.
    for (Seconds later : {Seconds{60}, Seconds{400}}) {
        // Each round starts from the original hold, not from the previous renewal. With 60 the end
        // moves to t0 + 240; with 400 the hold had ended at t0 + 180, yet it gets t0 + 580 and
        // keeps its old start.
        auto renewed = std::get<Holds>(TerminalEndpoint::apply(hold("123-4567"), holds, t0 + later));
        EXPECT_EQ(renewed.at("terminal:123-4567").since, t0);
        EXPECT_EQ(renewed.at("terminal:123-4567").until, t0 + later + Seconds{180});
    }

    const TerminalRequest release{TerminalRequest::Action::release, "123-4567", ""};
    EXPECT_EQ(std::get<Holds>(TerminalEndpoint::apply(release, holds, t0)), Holds{});
    // Releasing an unknown id is fine and changes nothing.
    EXPECT_EQ(std::get<Holds>(TerminalEndpoint::apply(release, {}, t0)), Holds{});
}

TEST(TerminalEndpoint, CapOfRunningHolds)
{
    Holds holds;
    // std::get throws if a hold is refused, so the loop also shows that 64 terminal holds fit. All
    // of them end at t0 + 180.
    for (int i = 0; i < 64; ++i)
        holds =
            std::get<Holds>(TerminalEndpoint::apply(hold("id-" + std::to_string(i)), std::move(holds), t0));
    // Holds of other origins never count.
    holds.emplace("mcp-session",
                  ExternalHold{ExternalHold::MCP{}, "client", std::nullopt, t0, t0 + Seconds{600}});

    // Ten seconds in, all 64 are still running, so a 65th terminal id is refused.
    const Date now = t0 + Seconds{10};
    EXPECT_EQ(TerminalEndpoint::apply(hold("id-new"), holds, now),
              (std::variant<Holds, HTTPStatus>(HTTPStatus::tooManyRequests)));
    // Known ids renew and any release succeeds.
    EXPECT_TRUE(std::holds_alternative<Holds>(TerminalEndpoint::apply(hold("id-7"), holds, now)));
    auto released = std::get<Holds>(
        TerminalEndpoint::apply(TerminalRequest{TerminalRequest::Action::release, "id-7", ""}, holds, now));
    // 63 terminal holds and the MCP one remain, 64 entries in all. Acceptance here is what shows
    // that the MCP hold is left out of the count.
    EXPECT_TRUE(std::holds_alternative<Holds>(TerminalEndpoint::apply(hold("id-new"), released, now)));

    // Run-out holds do not count: their end is not after now.
    const Date allExpired = t0 + Seconds{180};
    EXPECT_TRUE(std::holds_alternative<Holds>(TerminalEndpoint::apply(hold("id-new"), holds, allExpired)));
}

TEST(TerminalEndpoint, ShellFunctionText)
{
    const std::string text = TerminalEndpoint::shellFunction(49137);
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 14u);
    // getline gives no extra line for a final newline, so the line count alone would not notice
    // one.
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(lines[0], "# Stayvant: keeps the computer awake while a command runs. Usage: stayvant cargo build");
    // The shell strips the path and filters the name itself, with the same character set the
    // endpoint allows; the cut to 40 follows in the JSON line.
    EXPECT_EQ(lines[6], "  local url=http://127.0.0.1:49137/vantorel/v1/shell self=$sysparams[pid] "
                        "name=${${1:t}//[^A-Za-z0-9._+-]/} beat");
    // --noproxy keeps proxy variables from diverting the request, and -m 2 ends a curl call after
    // two seconds if the server does not answer.
    EXPECT_EQ(lines[7], "  local -a post=(/usr/bin/curl -s --noproxy '*' -m 2 -o /dev/null -H "
                        "'Content-Type: application/json'");
    EXPECT_EQ(lines[8], R"(    -d "{\"id\":\"$self-$RANDOM$RANDOM\",\"name\":\"${name[1,40]}\"}"))");
    // The last command before "do" decides whether the loop goes on. Signal 0 only asks whether
    // the shell still exists, so heartbeats also end when the shell is gone. One beat a minute
    // falls well within the 180 seconds a hold lasts.
    EXPECT_EQ(lines[10], "  { while zselect -t 6000; kill -0 $self 2>/dev/null; do $post $url/hold; done } "
                         "</dev/null >/dev/null 2>&1 &!");
    EXPECT_EQ(lines[13], "}");
}

} // namespace
