#include "Core/Listener/LocalServer.h"

#include "Core/Listener/HTTPRequestParser.h"
#include "Core/Listener/LoopbackAcceptor.h"

#include <QMutex>
#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <cerrno>
#include <deque>
#include <optional>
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
using Deadlines = std::deque<std::pair<SteadyClock::time_point, std::uint64_t>>;

} // namespace

// Lives on the server thread and does all the server's work there.
class LocalServerWorker : public QObject
{
public:
    LocalServerWorker(LocalServer::Handler handler, LocalServer *owner, std::shared_ptr<Responder::Link> link)
        : m_handler(std::move(handler))
        , m_owner(owner)
        , m_link(std::move(link))
        , m_timer(this) // a child, so it moves to the server thread with the worker
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { expireDeadlines(); });
    }

    ~LocalServerWorker() override { dropListenerAndConnections(); }

    void start(std::uint16_t port)
    {
        dropListenerAndConnections();
        if (port == 0) {
            report(LocalServer::State::failed("invalid port " + std::to_string(port)));
            return;
        }
        report(LocalServer::State::starting(port));
        auto listening = LoopbackAcceptor::listen(port, [this](int descriptor) { accept(descriptor); });
        if (auto *acceptor = std::get_if<std::unique_ptr<LoopbackAcceptor>>(&listening)) {
            m_acceptor = std::move(*acceptor);
            report(LocalServer::State::listening(port));
            return;
        }
        const auto &error = std::get<LoopbackAcceptor::Error>(listening);
        report(error.code == EADDRINUSE ? LocalServer::State::portInUse(port)
                                        : LocalServer::State::failed(error.message));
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
        bool answered = false;        // a request or refusal is settled: the read limit no longer applies
        bool requestComplete = false; // every byte the request announced was read
        bool closing = false;         // the final answer is queued: close once it is written
        bool lingering = false;       // the answer is out: reading and discarding until the close
        std::size_t discarded = 0;
        std::string output;
        std::size_t written = 0;
    };

    void report(const LocalServer::State &state) { Q_EMIT m_owner->stateChanged(state); }

    void dropListenerAndConnections()
    {
        m_acceptor.reset();
        m_connections.clear();
        m_readDeadlines.clear();
        m_lingerDeadlines.clear();
        m_timer.stop();
    }

    void accept(int descriptor)
    {
        if (m_connections.size() >= LocalServer::maxConnections) {
            ::close(descriptor);
            return;
        }
        const std::uint64_t id = ++m_lastID;
        auto connection = std::make_unique<Connection>(descriptor);
        connection->readNotifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        QObject::connect(connection->readNotifier.get(), &QSocketNotifier::activated, this,
                         [this, id] { receive(id); });
        m_connections.emplace(id, std::move(connection));

        dropSettledDeadlines();
        schedule(m_readDeadlines, SteadyClock::now() + LocalServer::readTimeout, id);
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
        // The peer stopped sending before a complete request, or after the answer: close.
        if (received == 0) {
            m_connections.erase(found);
            return;
        }
        if (connection.lingering) {
            connection.discarded += std::size_t(received);
            if (connection.discarded >= LocalServer::maxLingerBytes)
                m_connections.erase(found);
            return;
        }
        auto outcome = connection.parser.feed(std::string_view(m_chunk.data(), std::size_t(received)));
        if (HTTPRequest *request = outcome.request()) {
            connection.answered = true;
            connection.requestComplete = true;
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
            close(id, connection);
    }

    // A refused request may still be arriving: closing with unread bytes would reset the
    // connection, and the client could lose the answer before reading it. So the writing side is
    // shut and whatever still comes is read and dropped, for a bounded time and amount.
    void close(std::uint64_t id, Connection &connection)
    {
        if (connection.requestComplete || ::shutdown(connection.descriptor, SHUT_WR) != 0) {
            m_connections.erase(id);
            return;
        }
        connection.lingering = true;
        connection.readNotifier->setEnabled(true);
        schedule(m_lingerDeadlines, SteadyClock::now() + LocalServer::lingerTimeout, id);
    }

    void resumeWriting(std::uint64_t id)
    {
        auto found = m_connections.find(id);
        if (found != m_connections.end())
            flush(id, *found->second);
    }

    // Answers 408 to every connection whose time to deliver a request ran out, and closes every
    // connection whose time to linger ran out.
    void expireDeadlines()
    {
        const auto now = SteadyClock::now();
        while (!m_readDeadlines.empty() && m_readDeadlines.front().first <= now) {
            const std::uint64_t id = m_readDeadlines.front().second;
            m_readDeadlines.pop_front();
            auto found = m_connections.find(id);
            if (found != m_connections.end() && !found->second->answered)
                send(id, HTTPResponse{HTTPStatus::requestTimeout, {}, {}});
        }
        while (!m_lingerDeadlines.empty() && m_lingerDeadlines.front().first <= now) {
            m_connections.erase(m_lingerDeadlines.front().second);
            m_lingerDeadlines.pop_front();
        }
        dropSettledDeadlines();
        armTimer();
    }

    void dropSettledDeadlines()
    {
        while (!m_readDeadlines.empty()) {
            auto found = m_connections.find(m_readDeadlines.front().second);
            if (found != m_connections.end() && !found->second->answered)
                break;
            m_readDeadlines.pop_front();
        }
        while (!m_lingerDeadlines.empty() && !m_connections.contains(m_lingerDeadlines.front().second))
            m_lingerDeadlines.pop_front();
    }

    // Every deadline is a fixed time after it was added, so each list stays in the order its
    // deadlines fall.
    void schedule(Deadlines &deadlines, SteadyClock::time_point at, std::uint64_t id)
    {
        deadlines.emplace_back(at, id);
        if (!m_timer.isActive() || at < m_timerDue)
            armTimer();
    }

    // The earliest of the two fronts is next.
    void armTimer()
    {
        using namespace std::chrono;
        std::optional<SteadyClock::time_point> next;
        for (const Deadlines *deadlines : {&m_readDeadlines, &m_lingerDeadlines}) {
            if (!deadlines->empty() && (!next || deadlines->front().first < *next))
                next = deadlines->front().first;
        }
        if (!next) {
            m_timer.stop();
            return;
        }
        m_timerDue = *next;
        const auto remaining = ceil<milliseconds>(*next - SteadyClock::now());
        m_timer.start(std::max(remaining, milliseconds(0)));
    }

    LocalServer::Handler m_handler;
    LocalServer *m_owner;
    std::shared_ptr<Responder::Link> m_link;
    std::unique_ptr<LoopbackAcceptor> m_acceptor;
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> m_connections;
    Deadlines m_readDeadlines;   // in accept order
    Deadlines m_lingerDeadlines; // in the order the answers went out
    QTimer m_timer;
    SteadyClock::time_point m_timerDue;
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
