#include "Core/Listener/LocalServer.h"

#include "Core/Listener/HTTPRequestParser.h"

#include <QHostAddress>
#include <QMutex>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <array>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace stayvant {

struct Responder::Link
{
    QMutex mutex;
    LocalServerWorker *worker = nullptr; // null once the server is being destroyed
};

namespace {

using SteadyClock = std::chrono::steady_clock;

// Hands accepted descriptors over untouched, so the server decides about each one before any byte.
class Acceptor final : public QTcpServer
{
public:
    std::function<void(int)> onAccept;

protected:
    void incomingConnection(qintptr descriptor) override { onAccept(int(descriptor)); }
};

} // namespace

// Lives on the server thread and does all the server's work there.
class LocalServerWorker : public QObject
{
public:
    LocalServerWorker(LocalServer::Handler handler, LocalServer *owner, std::shared_ptr<Responder::Link> link)
        : m_handler(std::move(handler))
        , m_owner(owner)
        , m_link(std::move(link))
        , m_readTimer(this) // a child, so it moves to the server thread with the worker
    {
        m_readTimer.setSingleShot(true);
        m_readTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_readTimer, &QTimer::timeout, this, [this] { expireReads(); });
    }

    ~LocalServerWorker() override { dropListenerAndConnections(); }

    void start(std::uint16_t port)
    {
        dropListenerAndConnections();
        if (port == 0) {
            report(LocalServer::State::failed("invalid port " + std::to_string(port)));
            return;
        }
        m_acceptor = std::make_unique<Acceptor>();
        m_acceptor->onAccept = [this](int descriptor) { accept(descriptor); };
        report(LocalServer::State::starting(port));
        // QTcpServer sets SO_REUSEADDR: a restart right after serving connections is not refused by
        // TIME_WAIT, while a port another socket listens on still is.
        if (m_acceptor->listen(QHostAddress(QHostAddress::LocalHost), port)) {
            report(LocalServer::State::listening(port));
            return;
        }
        const auto error = m_acceptor->serverError();
        const std::string message = m_acceptor->errorString().toStdString();
        m_acceptor.reset();
        report(error == QAbstractSocket::AddressInUseError ? LocalServer::State::portInUse(port)
                                                           : LocalServer::State::failed(message));
    }

    void stop()
    {
        dropListenerAndConnections();
        report(LocalServer::State::stopped());
    }

    // Sends the one answer of a connection, then closes it.
    void send(std::uint64_t id, const HTTPResponse &response)
    {
        auto found = m_connections.find(id);
        if (found == m_connections.end() || found->second->closing)
            return;
        Connection &connection = *found->second;
        connection.answered = true;
        connection.closing = true;
        connection.readNotifier->setEnabled(false);
        connection.output += response.bytes();
        flush(id, connection);
    }

private:
    struct Connection
    {
        explicit Connection(int fd)
            : descriptor(fd)
        {
        }
        ~Connection()
        {
            readNotifier.reset();
            writeNotifier.reset();
            ::close(descriptor);
        }
        Connection(const Connection &) = delete;
        Connection &operator=(const Connection &) = delete;

        int descriptor;
        std::unique_ptr<QSocketNotifier> readNotifier;
        std::unique_ptr<QSocketNotifier> writeNotifier;
        HTTPRequestParser parser;
        bool answered = false; // a request or refusal is settled: the read limit no longer applies
        bool closing = false;  // the final answer is queued: close once it is written
        std::string output;
        std::size_t written = 0;
    };

    void report(const LocalServer::State &state) { Q_EMIT m_owner->stateChanged(state); }

    void dropListenerAndConnections()
    {
        m_acceptor.reset();
        m_connections.clear();
        m_deadlines.clear();
        m_readTimer.stop();
    }

    void accept(int descriptor)
    {
        if (m_connections.size() >= LocalServer::maxConnections) {
            ::close(descriptor);
            return;
        }
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
        const std::uint64_t id = ++m_lastID;
        auto connection = std::make_unique<Connection>(descriptor);
        connection->readNotifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        QObject::connect(connection->readNotifier.get(), &QSocketNotifier::activated, this,
                         [this, id] { receive(id); });
        m_connections.emplace(id, std::move(connection));

        dropSettledDeadlines();
        m_deadlines.emplace_back(SteadyClock::now() + LocalServer::readTimeout, id);
        if (!m_readTimer.isActive())
            armReadTimer();
    }

    void receive(std::uint64_t id)
    {
        auto found = m_connections.find(id);
        if (found == m_connections.end())
            return;
        Connection &connection = *found->second;
        const ssize_t received = ::recv(connection.descriptor, m_chunk.data(), m_chunk.size(), 0);
        if (received < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                m_connections.erase(found);
            return;
        }
        // The peer stopped sending before a complete request: close without an answer.
        if (received == 0) {
            m_connections.erase(found);
            return;
        }
        auto outcome = connection.parser.feed(std::string_view(m_chunk.data(), std::size_t(received)));
        if (HTTPRequest *request = outcome.request()) {
            connection.answered = true;
            connection.readNotifier->setEnabled(false);
            // The handler may answer at once, which can close the connection: nothing touches it after.
            m_handler(std::move(*request), Responder(m_link, id));
            return;
        }
        if (auto status = outcome.failure()) {
            send(id, HTTPResponse{*status, {}, {}});
            return;
        }
        if (connection.parser.wantsContinue()) {
            connection.parser.continueSent();
            connection.output += HTTPRequestParser::continueResponse;
            flush(id, connection);
        }
    }

    void flush(std::uint64_t id, Connection &connection)
    {
        while (connection.written < connection.output.size()) {
            const ssize_t sent = ::send(connection.descriptor, connection.output.data() + connection.written,
                                        connection.output.size() - connection.written, MSG_NOSIGNAL);
            if (sent >= 0) {
                connection.written += std::size_t(sent);
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!connection.writeNotifier) {
                    connection.writeNotifier =
                        std::make_unique<QSocketNotifier>(connection.descriptor, QSocketNotifier::Write);
                    QObject::connect(connection.writeNotifier.get(), &QSocketNotifier::activated, this,
                                     [this, id] { resumeWriting(id); });
                }
                connection.writeNotifier->setEnabled(true);
                return;
            }
            // A write error closes the connection all the same; nothing is retried.
            m_connections.erase(id);
            return;
        }
        connection.output.clear();
        connection.written = 0;
        if (connection.writeNotifier)
            connection.writeNotifier->setEnabled(false);
        if (connection.closing)
            m_connections.erase(id);
    }

    void resumeWriting(std::uint64_t id)
    {
        auto found = m_connections.find(id);
        if (found != m_connections.end())
            flush(id, *found->second);
    }

    // Answers 408 to every connection whose time to deliver a request ran out.
    void expireReads()
    {
        const auto now = SteadyClock::now();
        while (!m_deadlines.empty() && m_deadlines.front().first <= now) {
            const std::uint64_t id = m_deadlines.front().second;
            m_deadlines.pop_front();
            auto found = m_connections.find(id);
            if (found != m_connections.end() && !found->second->answered)
                send(id, HTTPResponse{HTTPStatus::requestTimeout, {}, {}});
        }
        dropSettledDeadlines();
        if (!m_deadlines.empty())
            armReadTimer();
    }

    void dropSettledDeadlines()
    {
        while (!m_deadlines.empty()) {
            auto found = m_connections.find(m_deadlines.front().second);
            if (found != m_connections.end() && !found->second->answered)
                return;
            m_deadlines.pop_front();
        }
    }

    void armReadTimer()
    {
        using namespace std::chrono;
        const auto remaining = ceil<milliseconds>(m_deadlines.front().first - SteadyClock::now());
        m_readTimer.start(std::max(remaining, milliseconds(0)));
    }

    LocalServer::Handler m_handler;
    LocalServer *m_owner;
    std::shared_ptr<Responder::Link> m_link;
    std::unique_ptr<Acceptor> m_acceptor;
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> m_connections;
    // Read deadlines in accept order, so the earliest is always in front.
    std::deque<std::pair<SteadyClock::time_point, std::uint64_t>> m_deadlines;
    QTimer m_readTimer;
    std::uint64_t m_lastID = 0;
    std::array<char, LocalServer::maxReceiveBytes> m_chunk{};
};

Responder::Responder(std::shared_ptr<Link> link, std::uint64_t connection)
    : m_link(std::move(link))
    , m_connection(connection)
{
}

void Responder::operator()(HTTPResponse response) const
{
    QMutexLocker lock(&m_link->mutex);
    LocalServerWorker *worker = m_link->worker;
    if (!worker)
        return;
    if (worker->thread() == QThread::currentThread()) {
        // Already on the server thread, where the worker is destroyed: it stays alive for this call.
        lock.unlock();
        worker->send(m_connection, response);
        return;
    }
    // Posting under the lock: the worker cannot be destroyed in between, and a destroyed worker
    // discards what was posted to it.
    QMetaObject::invokeMethod(
        worker, [worker, id = m_connection, response = std::move(response)] { worker->send(id, response); },
        Qt::QueuedConnection);
}

LocalServer::LocalServer(Handler handler, QObject *parent)
    : QObject(parent)
    , m_link(std::make_shared<Responder::Link>())
{
    m_worker = new LocalServerWorker(std::move(handler), this, m_link);
    m_link->worker = m_worker;
    m_thread.setObjectName(QStringLiteral("Stayvant.LocalServer"));
    m_worker->moveToThread(&m_thread);
    // Destroyed on its own thread when the thread ends, closing every socket there.
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

LocalServer::~LocalServer()
{
    {
        QMutexLocker lock(&m_link->mutex);
        m_link->worker = nullptr;
    }
    m_thread.quit();
    m_thread.wait();
}

void LocalServer::start(std::uint16_t port)
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, port] { worker->start(port); }, Qt::QueuedConnection);
}

void LocalServer::stop()
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->stop(); }, Qt::QueuedConnection);
}

} // namespace stayvant
