#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace stayvant {

// A TCP socket listening on 127.0.0.1 that hands every accepted descriptor (non-blocking,
// close-on-exec) to its owner, who then owns it. Lives on the thread that made it.
//
// When the process or the system runs out of descriptors or memory, the pending connection cannot
// be taken: the socket is left unwatched for a short pause instead of being retried at once (which
// would spin), then watched again. Nothing is reported; accepting goes on by itself.
class LoopbackAcceptor : public QObject
{
public:
    static constexpr std::chrono::milliseconds resourcePause{100};

    using OnAccept = std::function<void(int descriptor)>;

    struct Error
    {
        int code;            // errno of the failed step
        std::string message; // technical text
    };

    // Listens on 127.0.0.1:port. A port another socket listens on is refused with EADDRINUSE; one
    // left in TIME_WAIT by earlier connections is not.
    static std::variant<std::unique_ptr<LoopbackAcceptor>, Error> listen(std::uint16_t port,
                                                                         OnAccept onAccept);

    ~LoopbackAcceptor() override;
    LoopbackAcceptor(const LoopbackAcceptor &) = delete;
    LoopbackAcceptor &operator=(const LoopbackAcceptor &) = delete;

private:
    LoopbackAcceptor(int descriptor, OnAccept onAccept);

    void acceptPending();

    int m_descriptor;
    OnAccept m_onAccept;
    QSocketNotifier m_notifier;
    QTimer m_pause;
};

} // namespace stayvant
