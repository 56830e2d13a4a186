#pragma once

#include "Core/Listener/HTTPMessage.h"

#include <QObject>
#include <QThread>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace stayvant {

class LocalServerWorker;

// Answers one request of the local server. Copyable; safe to call from any thread at any later time,
// meant to be called once. An answer for a connection that is gone, or a second one, is dropped.
class Responder
{
public:
    void operator()(HTTPResponse response) const;

    struct Link; // what ties responders to a live server

private:
    friend class LocalServerWorker;
    Responder(std::shared_ptr<Link> link, std::uint64_t connection);

    std::shared_ptr<Link> m_link;
    std::uint64_t m_connection;
};

// The loopback HTTP listener: 127.0.0.1 only, one request per connection, every answer closes it.
// All its work runs on its own thread "Stayvant.LocalServer"; start() and stop() return at once.
class LocalServer : public QObject
{
    Q_OBJECT

public:
    struct State
    {
        struct Starting
        {
            std::uint16_t port;
            friend bool operator==(const Starting &, const Starting &) = default;
        };
        struct Listening
        {
            std::uint16_t port;
            friend bool operator==(const Listening &, const Listening &) = default;
        };
        // Another socket holds the port (EADDRINUSE).
        struct PortInUse
        {
            std::uint16_t port;
            friend bool operator==(const PortInUse &, const PortInUse &) = default;
        };
        struct Failed
        {
            std::string message; // technical text
            friend bool operator==(const Failed &, const Failed &) = default;
        };
        struct Stopped
        {
            friend bool operator==(const Stopped &, const Stopped &) = default;
        };

        std::variant<Stopped, Starting, Listening, PortInUse, Failed> value;

        static State starting(std::uint16_t port) { return {Starting{port}}; }
        static State listening(std::uint16_t port) { return {Listening{port}}; }
        static State portInUse(std::uint16_t port) { return {PortInUse{port}}; }
        static State failed(std::string message) { return {Failed{std::move(message)}}; }
        static State stopped() { return {Stopped{}}; }

        friend bool operator==(const State &, const State &) = default;
    };

    // Called on the server thread with each complete request; must not block it.
    using Handler = std::function<void(HTTPRequest request, Responder respond)>;

    // Counted from the accept and never reset by incoming data.
    static constexpr std::chrono::milliseconds readTimeout{2000};
    static constexpr std::size_t maxConnections = 32;
    static constexpr std::size_t maxReceiveBytes = 65'536;
    // After refusing a request that may still be arriving, how long and how much more is read and
    // dropped before the connection closes, so the client reads the answer instead of a reset. The
    // amount covers what the kernel may hold in flight on loopback (both socket buffers at their
    // largest) when a client stops sending once it sees the answer.
    static constexpr std::chrono::milliseconds lingerTimeout{2000};
    static constexpr std::size_t maxLingerBytes = 64 * 1'048'576;

    explicit LocalServer(Handler handler, QObject *parent = nullptr);
    // Closes every connection and ends the thread; later answers are dropped.
    ~LocalServer() override;

    // Listens on 127.0.0.1:port; a running server first drops its listener and connections.
    void start(std::uint16_t port);
    void stop();

Q_SIGNALS:
    // Emitted on the server thread. A receiver living on another thread (the model on the main
    // thread) gets it queued there, in order.
    void stateChanged(const stayvant::LocalServer::State &state);

private:
    QThread m_thread;
    LocalServerWorker *m_worker;
    std::shared_ptr<Responder::Link> m_link;
};

} // namespace stayvant

Q_DECLARE_METATYPE(stayvant::LocalServer::State)
