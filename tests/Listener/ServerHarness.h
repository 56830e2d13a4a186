#pragma once

#include "Core/Listener/LocalServer.h"
#include "tests/support/EventLoop.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace stayvant::testing {

// A loopback port that nothing listened on a moment ago.
std::uint16_t freePort();

struct ProcessResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs a program to its end, with extra environment entries (NAME=value).
ProcessResult run(const QString &program, const QStringList &arguments, const QStringList &environment = {});

// A LocalServer whose handler records every request (and the thread it ran on) and then answers
// through `respond`, 204 when that is unset. States arrive on the thread that made the harness.
class ServerHarness
{
public:
    using Respond = std::function<void(const HTTPRequest &, Responder)>;

    explicit ServerHarness(Respond respond = {});

    LocalServer &server() { return *m_server; }
    // Starts on a free port and waits until it listens; the port, or none.
    std::optional<std::uint16_t> startOnFreePort();
    bool waitForState(const LocalServer::State &state);

    std::vector<LocalServer::State> states() const { return m_states; }
    std::vector<HTTPRequest> requests() const;
    std::vector<QString> threadNames() const;
    std::size_t requestCount() const;

private:
    Respond m_respond;
    mutable std::mutex m_mutex;
    std::vector<HTTPRequest> m_requests;
    std::vector<QString> m_threadNames;
    std::vector<LocalServer::State> m_states;
    QObject m_receiver; // on the harness's thread; queued states die with it
    std::unique_ptr<LocalServer> m_server;
};

// A blocking client socket for the cases curl cannot make.
class RawClient
{
public:
    explicit RawClient(std::uint16_t port);
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return m_fd >= 0; }
    void send(std::string_view bytes);
    void finishSending(); // half-close: shutdown(SHUT_WR)
    // Everything until the server closes, or none when it did not close within the timeout.
    std::optional<std::string>
    receiveUntilClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    int m_fd = -1;
};

} // namespace stayvant::testing
