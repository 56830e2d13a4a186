#include "ServerHarness.h"

#include "Core/Listener/HTTPRequestParser.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <thread>

using namespace stayvant;
using namespace stayvant::testing;
using namespace std::chrono_literals;
using State = LocalServer::State;

namespace {

QString url(std::uint16_t port, const char *path)
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path));
}

// curl's status code, printed alone on standard output.
ProcessResult curl(QStringList arguments)
{
    arguments.prepend(QStringLiteral("--noproxy"));
    arguments.insert(1, QStringLiteral("*"));
    arguments << QStringLiteral("-s") << QStringLiteral("-m") << QStringLiteral("10");
    return run(QStringLiteral("curl"), arguments);
}

TEST(LocalServer, HookPostAnsweredOnTheServerThread)
{
    ServerHarness harness;
    auto port = harness.startOnFreePort();
    ASSERT_TRUE(port);
    EXPECT_EQ(harness.states(), (std::vector<State>{State::starting(*port), State::listening(*port)}));

    auto result = curl({QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                        QStringLiteral("%{http_code}"), QStringLiteral("-H"),
                        QStringLiteral("Content-Type: application/json"), QStringLiteral("-d"),
                        QStringLiteral(R"({"session_id":"s1"})"), url(*port, "/vantorel/v1/claude/Stop")});
    EXPECT_EQ(result.out, "204");

    const auto requests = harness.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/vantorel/v1/claude/Stop");
    EXPECT_EQ(requests[0].body, R"({"session_id":"s1"})");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(harness.threadNames(), std::vector<QString>{QStringLiteral("Stayvant.LocalServer")});
}

TEST(LocalServer, AnswersFromAnotherThreadLater)
{
    ServerHarness harness([](const HTTPRequest &request, Responder respond) {
        std::thread([respond, body = request.body] {
            std::this_thread::sleep_for(100ms);
            respond(
                HTTPResponse::json(R"({"echo":)" + body + "}", HTTPStatus::ok, {{"Mcp-Session-Id", "abc"}}));
        }).detach();
    });
    auto port = harness.startOnFreePort();
    ASSERT_TRUE(port);
    auto result =
        curl({QStringLiteral("-i"), QStringLiteral("-d"), QStringLiteral("42"), url(*port, "/mcp")});
    EXPECT_EQ(result.out, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nMcp-Session-Id: abc\r\n"
                          "Content-Length: 11\r\nConnection: close\r\n\r\n{\"echo\":42}");
}

TEST(LocalServer, ContinueIsAnsweredBeforeTheBody)
{
    ServerHarness harness;
    auto port = harness.startOnFreePort();
    ASSERT_TRUE(port);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("body.json"));
    std::ofstream(file.toStdString()) << std::string(5000, 'x');
    auto result = curl({QStringLiteral("-v"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                        QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("-H"),
                        QStringLiteral("Expect: 100-continue"), QStringLiteral("--data-binary"),
                        QLatin1Char('@') + file, url(*port, "/vantorel/v1/codex/Stop")});
    EXPECT_EQ(result.out, "204");
    EXPECT_NE(result.err.find("HTTP/1.1 100 Continue"), std::string::npos) << result.err;
    ASSERT_EQ(harness.requestCount(), 1u);
    EXPECT_EQ(harness.requests()[0].body.size(), 5000u);
}

TEST(LocalServer, RefusalsAndClosedPeers)
{
    ServerHarness harness;
    auto port = harness.startOnFreePort();
    ASSERT_TRUE(port);

    RawClient refused(*port);
    refused.send("POST /vantorel/v1/claude/Stop HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(refused.receiveUntilClosed(), responseBytes(HTTPStatus::lengthRequired));

    // Half a head and then the end of sending: closed without an answer (not a 408 later).
    RawClient halfHead(*port);
    halfHead.send("POST / HTTP/1.1\r\n");
    halfHead.finishSending();
    EXPECT_EQ(halfHead.receiveUntilClosed(), "");

    // A complete request is still answered when the peer stops sending after it.
    RawClient whole(*port);
    whole.send("GET /x HTTP/1.1\r\n\r\n");
    whole.finishSending();
    EXPECT_EQ(whole.receiveUntilClosed(), responseBytes(HTTPStatus::noContent));
    EXPECT_EQ(harness.requestCount(), 1u);
}

TEST(LocalServer, StalledClientGets408TwoSecondsAfterTheAccept)
{
    ServerHarness harness;
    auto port = harness.startOnFreePort();
    ASSERT_TRUE(port);

    const auto connected = std::chrono::steady_clock::now();
    RawClient silent(*port);
    RawClient trickling(*port);
    // Incoming data never moves the limit.
    for (char byte : std::string("POST")) {
        trickling.send(std::string(1, byte));
        std::this_thread::sleep_for(400ms);
    }
    EXPECT_EQ(trickling.receiveUntilClosed(), responseBytes(HTTPStatus::requestTimeout));
    const auto trickled = std::chrono::steady_clock::now() - connected;
    EXPECT_EQ(silent.receiveUntilClosed(), responseBytes(HTTPStatus::requestTimeout));
    const auto elapsed = std::chrono::steady_clock::now() - connected;
    EXPECT_GE(elapsed, 2s);
    // Renewed by the last byte at 1.6 s, it would come at 3.6 s at the earliest.
    EXPECT_LT(trickled, 3500ms);
    EXPECT_EQ(harness.requestCount(), 0u);
}

TEST(LocalServer, ThirtyThirdConnectionClosedWithoutBytes)
{
    std::mutex mutex;
    std::deque<Responder> held;
    ServerHarness harness([&](const HTTPRequest &, Responder respond) {
        std::lock_guard lock(mutex);
        held.push_back(std::move(respond));
    });
    auto port = harness.startOnFreePort();
    ASSERT_TRUE(port);

    std::vector<std::unique_ptr<RawClient>> clients;
    for (std::size_t i = 0; i < LocalServer::maxConnections; ++i) {
        clients.push_back(std::make_unique<RawClient>(*port));
        clients.back()->send("GET /" + std::to_string(i) + " HTTP/1.1\r\n\r\n");
    }
    ASSERT_TRUE(waitUntil([&] { return harness.requestCount() == LocalServer::maxConnections; }));

    RawClient extra(*port);
    ASSERT_TRUE(extra.connected());
    EXPECT_EQ(extra.receiveUntilClosed(1s), "");

    // Answering one, from this thread, makes room again.
    {
        std::lock_guard lock(mutex);
        held.front()(HTTPResponse{HTTPStatus::noContent, {}, {}});
    }
    EXPECT_EQ(clients.front()->receiveUntilClosed(), responseBytes(HTTPStatus::noContent));
    RawClient next(*port);
    next.send("GET /next HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(waitUntil([&] { return harness.requestCount() == LocalServer::maxConnections + 1; }));
    // Held past the read limit, the others get no 408: their request was complete.
    std::this_thread::sleep_for(2200ms);
    {
        std::lock_guard lock(mutex);
        for (std::size_t i = 1; i < held.size(); ++i)
            held[i](HTTPResponse{HTTPStatus::accepted, {}, {}});
    }
    EXPECT_EQ(clients.back()->receiveUntilClosed(), responseBytes(HTTPStatus::accepted));
    EXPECT_EQ(next.receiveUntilClosed(), responseBytes(HTTPStatus::accepted));
}

TEST(LocalServer, AnswersAfterStopOrDestructionAreDropped)
{
    std::mutex mutex;
    std::vector<Responder> held;
    auto holdIt = [&](const HTTPRequest &, Responder respond) {
        std::lock_guard lock(mutex);
        held.push_back(std::move(respond));
    };
    auto harness = std::make_unique<ServerHarness>(holdIt);
    auto port = harness->startOnFreePort();
    ASSERT_TRUE(port);
    RawClient client(*port);
    client.send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return harness->requestCount() == 1; }));

    harness->server().stop();
    ASSERT_TRUE(harness->waitForState(State::stopped()));
    EXPECT_EQ(client.receiveUntilClosed(), "");
    held.front()(HTTPResponse{HTTPStatus::noContent, {}, {}});

    harness.reset();
    held.front()(HTTPResponse{HTTPStatus::noContent, {}, {}});
}

TEST(LocalServer, PortStatesAndRestarts)
{
    ServerHarness first;
    auto port = first.startOnFreePort();
    ASSERT_TRUE(port);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(curl({QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                        QStringLiteral("%{http_code}"), url(*port, "/")})
                      .out,
                  "204");

    // Another live listener on the port is refused.
    ServerHarness second;
    second.server().start(*port);
    ASSERT_TRUE(second.waitForState(State::portInUse(*port)));
    EXPECT_EQ(second.states(), (std::vector<State>{State::starting(*port), State::portInUse(*port)}));

    // Restarting on the same port right after serving works, without a stopped report between.
    first.server().start(*port);
    ASSERT_TRUE(waitUntil([&] { return first.states().size() == 4; }));
    EXPECT_EQ(first.states()[3], State::listening(*port));

    first.server().stop();
    ASSERT_TRUE(first.waitForState(State::stopped()));
    second.server().start(*port);
    ASSERT_TRUE(second.waitForState(State::listening(*port)));
    EXPECT_EQ(curl({QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                    QStringLiteral("%{http_code}"), url(*port, "/")})
                  .out,
              "204");

    second.server().start(0);
    ASSERT_TRUE(second.waitForState(State::failed("invalid port 0")));
}

} // namespace
