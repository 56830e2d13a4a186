#pragma once

#include "ModelFixture.h"

#include "Core/Integrations/IntegrationsModel.h"
#include "tests/Listener/ServerHarness.h"
#include "tests/support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>

#include <cstdint>
#include <string>
#include <vector>

namespace stayvant::testing {

// A loopback port held by a listening socket, as another program would hold it.
class HeldPort
{
public:
    HeldPort()
    {
        if (!m_socket.listen(QHostAddress(QHostAddress::LocalHost), 0))
            ADD_FAILURE() << "cannot hold a loopback port";
        port = m_socket.serverPort();
    }

    std::uint16_t port = 0;

private:
    QTcpServer m_socket;
};

// Ports the system had free a moment ago, all different.
inline std::vector<std::uint16_t> freePorts(std::size_t count)
{
    std::vector<std::unique_ptr<HeldPort>> held;
    std::vector<std::uint16_t> ports;
    for (std::size_t i = 0; i < count; ++i) {
        held.push_back(std::make_unique<HeldPort>());
        ports.push_back(held.back()->port);
    }
    return ports;
}

struct CurlAnswer
{
    int status = 0; // 0: no answer (refused, closed)
    std::string body;
};

// One request with curl to 127.0.0.1. `serve`: the main thread keeps serving events meanwhile (the
// model answers MCP and terminal requests there); otherwise it is blocked until curl is done.
inline CurlAnswer curl(std::uint16_t port, const std::string &method, const std::string &path,
                       const std::string &body = {}, const std::vector<std::string> &headers = {},
                       bool serve = true)
{
    QStringList arguments{QStringLiteral("-s"),
                          QStringLiteral("--noproxy"),
                          QStringLiteral("*"),
                          QStringLiteral("--max-time"),
                          QStringLiteral("5"),
                          QStringLiteral("-w"),
                          QStringLiteral("\n%{http_code}"),
                          QStringLiteral("-X"),
                          QString::fromStdString(method)};
    for (const std::string &header : headers)
        arguments << QStringLiteral("-H") << QString::fromStdString(header);
    if (!body.empty() || method == "POST") // a POST carries its length, even when empty
        arguments << QStringLiteral("--data-binary") << QString::fromStdString(body);
    arguments << QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QString::fromStdString(path));

    QProcess process;
    process.start(QStringLiteral("curl"), arguments);
    if (serve)
        waitUntil([&] { return process.state() == QProcess::NotRunning; });
    else
        process.waitForFinished(10'000); // serves no other events
    const std::string output = process.readAllStandardOutput().toStdString();
    const auto split = output.rfind('\n');
    if (split == std::string::npos)
        return {};
    return {std::stoi(output.substr(split + 1)), output.substr(0, split)};
}

// The bytes a hook command sends for an event of Claude Code's.
inline std::string hookRequest(std::string_view event, const std::string &body)
{
    return "POST /vantorel/v1/claude/" + std::string(event) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"
           + body;
}

// Sends the request over a connection of its own, without curl's start-up cost: the answer's
// status, 0 when none came.
inline int postRaw(std::uint16_t port, const std::string &request)
{
    RawClient client(port);
    if (!client.connected())
        return 0;
    client.send(request);
    const std::optional<std::string> answer = client.receiveUntilClosed();
    if (!answer || !answer->starts_with("HTTP/1.1 ") || answer->size() < 12)
        return 0;
    return std::stoi(answer->substr(9, 3));
}

// A model over fakes, started on ports picked now, with a home of its own.
class ListenerTest : public ModelTest
{
public:
    void SetUp() override
    {
        ModelTest::SetUp();
        freshHome();
    }

    // An empty home and settings store, for the next model.
    void freshHome()
    {
        model.reset();
        folder = std::make_unique<TemporaryFolder>();
        home = folder->path();
        defaults = InMemoryUserDefaults();
    }

    // Installs Claude Code's hooks for the port.
    void installHooks(std::uint16_t port)
    {
        std::filesystem::create_directories(*folder / ".claude");
        model->integrations().setPort(port);
        model->integrations().install(Agent::claude, model->integrations().plan(Agent::claude));
        ASSERT_EQ(model->integrations().installedPort(), port);
    }

    bool waitForListener(const ListenerStatus &status)
    {
        return waitUntil([&] { return model->listener() == status; });
    }

    std::unique_ptr<TemporaryFolder> folder;
};

} // namespace stayvant::testing
