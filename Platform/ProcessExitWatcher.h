#pragma once

#include <QObject>

#include <memory>
#include <vector>

#include <sys/types.h>

class QSocketNotifier;

namespace stayvant {

// Tells, on the thread it lives on, when a watched process ends. Each process is watched through
// a pidfd, so a recycled process id can never be mistaken for the process that was watched.
class ProcessExitWatcher : public QObject
{
    Q_OBJECT

public:
    explicit ProcessExitWatcher(QObject *parent = nullptr);
    ~ProcessExitWatcher() override;

    // Starts watching; false when the process is already gone or cannot be watched.
    bool watch(pid_t pid);
    void clear();
    bool isWatching(pid_t pid) const;

Q_SIGNALS:
    void processExited(pid_t pid);

private:
    struct Watch;
    void onReadable(pid_t pid);

    std::vector<std::unique_ptr<Watch>> m_watches;
};

} // namespace stayvant
