#include "Core/Listener/LoopbackAcceptor.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stayvant {

namespace {

LoopbackAcceptor::Error lastError(const char *step)
{
    const int code = errno;
    return {code, std::string(step) + ": " + std::strerror(code)};
}

// Errors that concern only the connection being taken (it was reset, or the network under it
// failed): the next one may be fine.
bool concernsOnlyThatConnection(int error)
{
    switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

} // namespace

std::variant<std::unique_ptr<LoopbackAcceptor>, LoopbackAcceptor::Error>
LoopbackAcceptor::listen(std::uint16_t port, OnAccept onAccept)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return lastError("socket");
    // Lets a restart bind while earlier connections linger in TIME_WAIT; on Linux a port that
    // another socket listens on is still refused.
    const int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const Error error = lastError("bind");
        ::close(descriptor);
        return error;
    }
    if (::listen(descriptor, SOMAXCONN) != 0) {
        const Error error = lastError("listen");
        ::close(descriptor);
        return error;
    }
    return std::unique_ptr<LoopbackAcceptor>(new LoopbackAcceptor(descriptor, std::move(onAccept)));
}

LoopbackAcceptor::LoopbackAcceptor(int descriptor, OnAccept onAccept)
    : m_descriptor(descriptor)
    , m_onAccept(std::move(onAccept))
    , m_notifier(descriptor, QSocketNotifier::Read)
{
    QObject::connect(&m_notifier, &QSocketNotifier::activated, this, [this] { acceptPending(); });
    m_pause.setSingleShot(true);
    QObject::connect(&m_pause, &QTimer::timeout, this, [this] { m_notifier.setEnabled(true); });
}

LoopbackAcceptor::~LoopbackAcceptor()
{
    m_notifier.setEnabled(false);
    ::close(m_descriptor);
}

void LoopbackAcceptor::acceptPending()
{
    while (true) {
        const int connection = ::accept4(m_descriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection >= 0) {
            m_onAccept(connection);
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        if (concernsOnlyThatConnection(errno))
            continue;
        // Out of descriptors or memory (EMFILE, ENFILE, ENOBUFS, ENOMEM), or anything unforeseen:
        // the pending connection is still there and a retry now would fail again at once.
        m_notifier.setEnabled(false);
        m_pause.start(resourcePause);
        return;
    }
}

} // namespace stayvant
