/*
 * Watches each process through its own pidfd and a socket notifier, and emits processExited once
 * when the descriptor becomes readable. A watch ends with that signal, with clear() or with the
 * watcher itself.
 */
#include "Platform/ProcessExitWatcher.h"

#include <QSocketNotifier>

#include <algorithm>

#include <sys/syscall.h>
#include <unistd.h>

namespace stayvant {

struct ProcessExitWatcher::Watch
{
    pid_t pid = 0;
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Watch()
    {
        // The notifier goes first, so it never listens on a closed descriptor.
        notifier.reset();
        ::close(fd);
    }
};

ProcessExitWatcher::ProcessExitWatcher(QObject *parent)
    : QObject(parent)
{
}

ProcessExitWatcher::~ProcessExitWatcher() = default;

bool ProcessExitWatcher::watch(pid_t pid)
{
    if (isWatching(pid))
        return true;
    // Fails for a process that no longer exists, so the caller learns at once that no signal will
    // come.
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return false;
    auto watch = std::make_unique<Watch>();
    watch->pid = pid;
    watch->fd = fd;
    // A pidfd becomes readable when its process ends.
    watch->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // Captures the pid, not the watch, so onReadable looks the entry up afresh and copes with one
    // already removed.
    connect(watch->notifier.get(), &QSocketNotifier::activated, this, [this, pid] { onReadable(pid); });
    m_watches.push_back(std::move(watch));
    return true;
}

void ProcessExitWatcher::clear()
{
    // Drops the watches silently: no processExited follows for them.
    m_watches.clear();
}

bool ProcessExitWatcher::isWatching(pid_t pid) const
{
    return std::any_of(m_watches.begin(), m_watches.end(), [pid](const auto &watch) { return watch->pid == pid; });
}

void ProcessExitWatcher::onReadable(pid_t pid)
{
    auto it = std::find_if(m_watches.begin(), m_watches.end(), [pid](const auto &watch) { return watch->pid == pid; });
    if (it == m_watches.end())
        return;
    // The notifier is inside its own signal: disable it now, delete it later.
    QSocketNotifier *notifier = (*it)->notifier.release();
    notifier->setEnabled(false);
    notifier->deleteLater();
    // Erased before the signal, so a slot may call watch() or clear() without upsetting this
    // function.
    m_watches.erase(it);
    Q_EMIT processExited(pid);
}

} // namespace stayvant
