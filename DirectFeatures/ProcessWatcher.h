#pragma once

#include "Core/Engine/Date.h"
#include "DirectFeatures/ProcessCatalog.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace stayvant {

class AppModel;
class ProcessExitWatcher;

// Where the watcher and its picker read the system: the process table, the desktop's applications
// and the clock of the running times.
struct ProcessSources
{
    std::shared_ptr<const ProcessTable> table;
    std::shared_ptr<const DesktopApplications> applications;
    Clock clock;
};

// Keeps the computer awake until the processes the user picked have quit: one edition hold per
// watched process, gone when the process ends (its pidfd says so, or a sweep every 30 seconds
// while anything is watched finds it gone). Main thread only.
class ProcessWatcher final : public QObject
{
    Q_OBJECT

public:
    explicit ProcessWatcher(ProcessSources sources, QObject *parent = nullptr);
    ~ProcessWatcher() override;

    // Keeps the model (without extending its life).
    void attach(AppModel &model);
    // Starts watching and places the hold; a process that is gone, or already watched, is ignored.
    // A copy: the list it is picked from changes while it is watched (the picked row leaves it).
    void watch(RunningProcess process);
    void stopWatching(const std::string &id);
    // Ends every watch whose process is gone.
    void sweep();
    // Ends every watch, so the model holds no process hold when it shuts down.
    void stopAll();

    const std::set<std::string> &watchedIDs() const { return m_watchedIDs; }
    // The sweeps run while a process is watched, and only then.
    bool isSweeping() const { return m_timer.isActive(); }
    const ProcessSources &sources() const { return m_sources; }
    // The text that goes with the hold to the sleep inhibitor.
    static std::string holdReason(const std::string &name);

    static constexpr int sweepInterval = 30'000; // milliseconds

Q_SIGNALS:
    void watchedIDsChanged();

private:
    struct Watch
    {
        RunningProcess process;
        std::unique_ptr<ProcessExitWatcher> exit;
    };

    bool isStillThere(const RunningProcess &process) const;

    ProcessSources m_sources;
    std::map<std::string, Watch> m_watches;
    QPointer<AppModel> m_model;
    QTimer m_timer;
    std::set<std::string> m_watchedIDs;
};

} // namespace stayvant
