/*
 * Carries SIGTERM and SIGINT out of the signal handler through a socket pair: the handler writes
 * the number as one byte, the notifier wakes the event loop, and onReadable() emits it from there.
 */
#include "Platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stayvant {

namespace {

int pipeEnds[2] = {-1, -1};

// Only async-signal-safe work here: hand the number to the main loop.
void onSignal(int signalNumber)
{
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &number, 1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    // Non-blocking, so a full buffer cannot hang the handler and the read loop ends once drained.
    // On failure the signals keep their earlier handling.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(pipeEnds[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::onReadable);

    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // The default actions come back before the sockets close, so no later signal writes to a
    // closed descriptor.
    if (!m_notifier)
        return;
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    m_notifier.reset();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void TerminationSignals::onReadable()
{
    unsigned char number = 0;
    while (::read(pipeEnds[1], &number, 1) == 1)
        Q_EMIT terminationRequested(number);
}

} // namespace stayvant
