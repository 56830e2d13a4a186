#include "DirectFeatures/ProcessWatcher.h"

#include "Core/App/AppModel.h"
#include "Core/Listener/ClientText.h"
#include "Core/Texts/LocalizedText.h"
#include "Platform/ProcessExitWatcher.h"

#include <cmath>

namespace stayvant {

namespace {

std::string holdID(const std::string &id)
{
    return "process:" + id;
}

} // namespace

ProcessWatcher::ProcessWatcher(ProcessSources sources, QObject *parent)
    : QObject(parent)
    , m_sources(std::move(sources))
{
    m_timer.setInterval(sweepInterval);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ProcessWatcher::sweep);
}

ProcessWatcher::~ProcessWatcher() = default;

void ProcessWatcher::attach(AppModel &model)
{
    m_model = &model;
}

std::string ProcessWatcher::holdReason(const std::string &name)
{
    return localized("direct.process.holdReason", {name});
}

// The pid still belongs to the process that was picked: same start, to the second.
bool ProcessWatcher::isStillThere(const RunningProcess &process) const
{
    const auto started = ProcessCatalog::startTime(*m_sources.table, process.pid);
    return started && std::fabs(*started - process.startedAt) < 1.0;
}

void ProcessWatcher::watch(RunningProcess process)
{
    const std::string id = process.id();
    if (!m_model || m_watches.contains(id) || !isStillThere(process))
        return;
    // One exit watcher per watch: it keys by pid, and a newer process with a reused pid must not
    // end a watch it does not belong to. When none can be made, the check below and the sweeps decide.
    auto exit = std::make_unique<ProcessExitWatcher>();
    if (exit->watch(process.pid)) {
        connect(
            exit.get(), &ProcessExitWatcher::processExited, this, [this, id] { stopWatching(id); },
            Qt::QueuedConnection);
    }
    m_watches.emplace(id, Watch{process, std::move(exit)});
    // Sweeps only while there is something to sweep: an idle application stays asleep.
    if (!m_timer.isActive())
        m_timer.start();
    m_watchedIDs.insert(id);
    Q_EMIT watchedIDsChanged();

    // The name is the process's own text: it must not carry control or reordering characters.
    const std::string name = withoutControlCharacters(process.appName.value_or(process.program));
    m_model->setEditionHold(holdID(id), name, localized("direct.process.holdDetail"),
                            process.isApp ? "macwindow" : "terminal", holdReason(name),
                            dateFromSecondsSince1970(process.startedAt));
    // It may have quit while the watch was being set up.
    if (!isStillThere(process))
        stopWatching(id);
}

void ProcessWatcher::stopWatching(const std::string &id)
{
    const auto it = m_watches.find(id);
    if (it == m_watches.end())
        return;
    // Deleted later: this may run inside the exit watcher's own signal.
    it->second.exit.release()->deleteLater();
    m_watches.erase(it);
    if (m_watches.empty())
        m_timer.stop();
    m_watchedIDs.erase(id);
    Q_EMIT watchedIDsChanged();
    if (m_model)
        m_model->removeEditionHold(holdID(id));
}

void ProcessWatcher::sweep()
{
    std::vector<std::string> gone;
    for (const auto &[id, watch] : m_watches) {
        if (!isStillThere(watch.process))
            gone.push_back(id);
    }
    for (const std::string &id : gone)
        stopWatching(id);
}

void ProcessWatcher::stopAll()
{
    std::vector<std::string> ids;
    for (const auto &[id, watch] : m_watches)
        ids.push_back(id);
    for (const std::string &id : ids)
        stopWatching(id);
}

} // namespace stayvant
