/*
 * Runs a real LocalServer on a loopback port and supplies the two kinds of client used against it,
 * child processes and a raw socket. Requests and thread names are recorded under a mutex, because
 * the handler may run on another thread than the test. States are delivered through m_receiver and
 * read without a lock, so the waiting methods belong on the thread that made the harness.
 */
#include "ServerHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stayvant::testing {

std::uint16_t freePort()
{
    // Port 0 lets the system choose. The probe closes on return, so the port is free again but not
    // reserved.
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

ProcessResult run(const QString &program, const QStringList &arguments, const QStringList &environment)
{
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    for (const QString &entry : environment) {
        // Splits at the first equals sign, so "A=b=c" sets A to "b=c".
        const auto equals = entry.indexOf(QLatin1Char('='));
        env.insert(entry.left(equals), entry.mid(equals + 1));
    }
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    process.waitForFinished(60'000);
    // A crashed program has no exit code of its own, so -1 keeps it apart from a normal exit.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

ServerHarness::ServerHarness(Respond respond)
    : m_respond(std::move(respond))
{
    m_server = std::make_unique<LocalServer>([this](HTTPRequest request, Responder responder) {
        {
            // One lock covers both vectors, so equal indexes belong to the same request. It is
            // released before the answer, so a respond callback may call requests() without
            // deadlock, and a client that has its answer finds its request already recorded.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            m_threadNames.push_back(QThread::currentThread()->objectName());
        }
        if (m_respond)
            m_respond(request, std::move(responder));
        else
            responder(HTTPResponse{HTTPStatus::noContent, {}, {}});
    });
    QObject::connect(m_server.get(), &LocalServer::stateChanged, &m_receiver,
                     [this](const LocalServer::State &state) { m_states.push_back(state); });
}

bool ServerHarness::waitForState(const LocalServer::State &state)
{
    // Only the newest state is compared; one that was passed through between two checks goes
    // unnoticed.
    return waitUntil([&] { return !m_states.empty() && m_states.back() == state; });
}

std::optional<std::uint16_t> ServerHarness::startOnFreePort()
{
    // Another test may take the same free port between probe and start: try again then.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::uint16_t port = freePort();
        // Without this count, the final state of a failed attempt would end the next attempt's
        // wait at once.
        const std::size_t before = m_states.size();
        m_server->start(port);
        waitUntil([&] {
            return m_states.size() > before
                   && !std::holds_alternative<LocalServer::State::Starting>(m_states.back().value);
        });
        if (!m_states.empty() && m_states.back() == LocalServer::State::listening(port))
            return port;
    }
    return std::nullopt;
}

std::vector<HTTPRequest> ServerHarness::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<QString> ServerHarness::threadNames() const
{
    std::lock_guard lock(m_mutex);
    return m_threadNames;
}

std::size_t ServerHarness::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

RawClient::RawClient(std::uint16_t port)
{
    // Close-on-exec keeps child processes from inheriting the socket, which would hold the
    // connection open after this side closes it.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RawClient::~RawClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void RawClient::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program. A call may take only part of the bytes, hence the loop.
        const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(std::size_t(sent));
    }
}

void RawClient::finishSending()
{
    ::shutdown(m_fd, SHUT_WR);
}

std::optional<std::string> RawClient::receiveUntilClosed(std::chrono::milliseconds timeout)
{
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The timeout covers the whole reply, so a server that trickles bytes cannot stretch it.
        // Less than a millisecond left rounds down to 0 and counts as run out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd poller{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&poller, 1, int(left.count())) <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0) // closed, or reset by a close with unread bytes
            return received;
        received.append(buffer, std::size_t(got));
    }
}

} // namespace stayvant::testing
