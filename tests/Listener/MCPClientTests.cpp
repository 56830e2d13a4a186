/*
 * Runs a Node script built on the MCP SDK as a child process and lets it talk HTTP to an
 * MCPEndpoint served from this process. Requests enter through the harness, pass the Origin and
 * path checks in route(), and are then queued to the test's thread, where the endpoint answers and
 * the exchange is recorded. The script prints one JSON line with what it saw, and the test
 * compares that line with the calls the fake host logged and with the recorded exchanges. The
 * test's thread has to keep processing events while the script runs, because the endpoint answers
 * there.
 */
#include "Core/Listener/InternetDateTime.h"
#include "Core/Listener/MCPEndpoint.h"

#include "FakeMCPHost.h"
#include "ServerHarness.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace stayvant;
using namespace std::chrono_literals;
using nlohmann::json;
using stayvant::testing::FakeMCPHost;
using stayvant::testing::ServerHarness;
using stayvant::testing::waitUntil;

namespace {

// The official MCP TypeScript SDK, installed by the test command.
QString clientFolder()
{
    return QString::fromLocal8Bit(qgetenv("STAYVANT_SOURCE_DIR"))
           + QStringLiteral("/tests/Listener/mcp-client");
}

// Stands in for the request router: the Origin check, then "/mcp" handled on the main thread and
// answered from there.
class MCPServer
{
public:
    // The body is kept so that a test can look at what the client really sent, not only at what it
    // reports about itself.
    struct Exchange
    {
        std::string method;
        HTTPStatus status;
        std::string body;
    };

    std::shared_ptr<FakeMCPHost> host = std::make_shared<FakeMCPHost>();
    MCPEndpoint endpoint{host, "1.2"};
    std::vector<Exchange> exchanges; // main thread only

    MCPServer()
        : m_harness([this](const HTTPRequest &request, Responder respond) { route(request, respond); })
    {
    }

    std::optional<std::uint16_t> start() { return m_harness.startOnFreePort(); }

private:
    void route(const HTTPRequest &request, const Responder &respond)
    {
        // No Origin header becomes nullopt, which isAllowedOrigin() accepts. Both refusals in this
        // method are answered at once, without the queue, so they leave no entry in exchanges.
        auto origin = request.headers.find("origin");
        if (!MCPEndpoint::isAllowedOrigin(origin == request.headers.end() ? std::nullopt
                                                                          : std::optional(origin->second))) {
            respond(HTTPResponse{HTTPStatus::forbidden, {}, {}});
            return;
        }
        if (request.path != MCPEndpoint::path) {
            respond(HTTPResponse{HTTPStatus::notFound, {}, {}});
            return;
        }
        // The lambda holds copies of request and respond because route() has returned by the time
        // it runs. Queuing also puts every use of endpoint and exchanges on one thread, so neither
        // needs a lock.
        QMetaObject::invokeMethod(
            &m_mainThread,
            [this, request, respond] {
                HTTPResponse answer = endpoint.handle(request);
                exchanges.push_back({request.method, answer.status, request.body});
                respond(std::move(answer));
            },
            Qt::QueuedConnection);
    }

    // Lives on the thread that constructs the server, which is where calls queued to it run.
    // Members are destroyed in reverse order, so the harness goes before this object and before
    // the endpoint its handler uses.
    QObject m_mainThread;
    ServerHarness m_harness;
};

TEST(MCPClient, TheOfficialClientHoldsAndReleasesThroughTheEndpoint)
{
    ASSERT_TRUE(QFileInfo::exists(clientFolder() + QStringLiteral("/node_modules/@modelcontextprotocol/sdk")))
        << "the MCP client is not installed; scripts/test.sh installs it";
    MCPServer server;
    std::optional<std::uint16_t> port = server.start();
    ASSERT_TRUE(port);

    // Declared after the server, so it is destroyed first. If an assertion returns early, its
    // destructor kills a client that is still running.
    QProcess node;
    node.setWorkingDirectory(clientFolder());
    node.start(QStringLiteral("node"),
               {QStringLiteral("client.mjs"), QStringLiteral("http://127.0.0.1:%1/mcp").arg(*port)});
    // QProcess::waitForFinished() would not do here: it blocks this thread without running the
    // queued handler, so the client would wait for answers that cannot come.
    ASSERT_TRUE(waitUntil([&] { return node.state() == QProcess::NotRunning; }, 60s)) << "the client hung";
    std::string out = node.readAllStandardOutput().toStdString();
    std::string err = node.readAllStandardError().toStdString();
    ASSERT_EQ(node.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(node.exitCode(), 0) << err;

    // The client reports what it saw as the last line of its output.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    // Without any newline find_last_of() gives npos, and npos + 1 is 0, so the whole output is
    // parsed. Exceptions are off: bad JSON gives a discarded value, which fails the is_object()
    // check below and prints the output.
    json seen = json::parse(out.substr(out.find_last_of('\n') + 1), nullptr, false);
    ASSERT_TRUE(seen.is_object()) << out;
    const std::string session = seen.at("sessionId");

    // It offers a newer protocol version than the endpoint knows and settles on the default one.
    EXPECT_NE(seen["offeredVersion"], "2025-06-18");
    EXPECT_EQ(seen["negotiatedVersion"], "2025-06-18");
    EXPECT_EQ(seen["server"], (json{{"name", "stayvant"}, {"title", "Stayvant"}, {"version", "1.2"}}));
    EXPECT_EQ(seen["tools"], (json{"keep_mac_awake", "allow_sleep", "get_status"}));

    EXPECT_EQ(seen["keptAwake"]["structuredContent"]["minutes"], 5);
    EXPECT_EQ(seen["keptAwake"]["isError"], false);
    ASSERT_EQ(server.host->keepAwakeCalls.size(), 1u);
    const FakeMCPHost::KeepAwakeCall &call = server.host->keepAwakeCalls[0];
    EXPECT_EQ(call.client, (MCPClient{session, "End-to-end client"}));
    EXPECT_EQ(call.minutes, 5);
    EXPECT_EQ(call.reason, "end-to-end test");
    // 5 minutes are 300 seconds on the fake's clock, which this test does not move.
    EXPECT_EQ(seen["keptAwake"]["structuredContent"]["keptAwakeUntil"],
              internetDateTime(server.host->now + Seconds{300}));

    json holds = seen["status"]["structuredContent"]["mcpHolds"];
    ASSERT_EQ(holds.size(), 1u);
    EXPECT_EQ(holds[0]["yours"], true);
    // The text must be the same document serialized. Comparing strings works because
    // nlohmann::json sorts object keys, so the order in which the client wrote them does not
    // matter.
    EXPECT_EQ(seen["status"]["content"][0]["text"], seen["status"]["structuredContent"].dump());

    // Released twice: by allow_sleep, then by ending the session.
    ASSERT_EQ(server.host->released.size(), 2u);
    EXPECT_EQ(server.host->released[0].sessionID, session);
    EXPECT_EQ(server.host->released[1].sessionID, session);
    EXPECT_TRUE(server.host->holds.empty());
    EXPECT_TRUE(server.endpoint.clients().empty());
    EXPECT_EQ(seen["sessionAfterTermination"], nullptr);

    // The client asked for an event stream and took the 405 as "none offered".
    std::vector<std::pair<std::string, HTTPStatus>> answered;
    // POSTs are left out, so the expectation does not depend on how many messages the SDK sends.
    // The rest must appear in the order they were handled: GET before DELETE.
    for (const MCPServer::Exchange &exchange : server.exchanges) {
        if (exchange.method != "POST")
            answered.emplace_back(exchange.method, exchange.status);
    }
    EXPECT_EQ(answered, (std::vector<std::pair<std::string, HTTPStatus>>{
                            {"GET", HTTPStatus::methodNotAllowed}, {"DELETE", HTTPStatus::noContent}}));
    ASSERT_FALSE(server.exchanges.empty());
    // The first exchange has to be the initialize request. This ties the version the client says
    // it offered to the one it really sent.
    EXPECT_EQ(json::parse(server.exchanges[0].body)["params"]["protocolVersion"], seen["offeredVersion"]);
}

} // namespace
