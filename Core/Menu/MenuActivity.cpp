/*
 * Copies sessions, holds and ignore lists out of the model and limits how often that happens. A
 * refresh arms the object; the first model signal after it disarms it and queues the scheduling
 * step, which refreshes at once or after the rest of the interval, and that refresh arms it again.
 * Readers get the stored copies, so what they see can lag behind the model until the next refresh.
 */
#include "Core/Menu/MenuActivity.h"

#include "Core/App/AppModel.h"
#include "Core/App/AssertionReason.h"
#include "Core/Texts/LocalizedText.h"
#include "Platform/Scheduler.h"

#include <QMetaObject>

#include <algorithm>

namespace stayvant {

namespace {

// Picks the holds whose origin is of the given type and that are not ignored, by hold key rather
// than by client name. An empty client name is replaced by the given text; when that is empty too,
// the name is passed on empty.
template<typename Origin>
std::vector<std::string> clientsOf(const MenuActivity::Holds &holds, const MenuActivity::IgnoredHolds &ignored,
                                   const std::string &unnamed)
{
    std::vector<std::string> names;
    for (const auto &[key, hold] : holds) {
        if (std::holds_alternative<Origin>(hold.origin) && !ignored.contains(key))
            names.push_back(hold.client.empty() && !unnamed.empty() ? unnamed : hold.client);
    }
    return orderedNames(std::move(names), true);
}

} // namespace

MenuActivity::MenuActivity(AppModel &model, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_scheduler(scheduler)
{
    // The six fields a refresh reads.
    for (const auto changed : {&AppModel::revisionChanged, &AppModel::trackerChanged,
                               &AppModel::externalHoldsChanged, &AppModel::ignoredSessionsChanged,
                               &AppModel::ignoredHoldsChanged, &AppModel::isHoldingAssertionChanged})
        connect(&model, changed, this, &MenuActivity::modelChanged);
    // This first snapshot does not set the throttle's last run, so the first model change after it
    // is shown without a wait.
    observe();
}

// Holds of other origins are left out: two sessions, one of them ignored, with one MCP hold and
// one terminal hold count as 2.
int MenuActivity::watchedCount() const
{
    const auto sessions = std::count_if(m_sessions.begin(), m_sessions.end(), [this](const ActiveSession &s) {
        return !m_ignoredSessions.contains(s.key);
    });
    const auto holds = std::count_if(m_holds.begin(), m_holds.end(), [this](const auto &entry) {
        return std::holds_alternative<ExternalHold::MCP>(entry.second.origin) && !m_ignoredHolds.contains(entry.first);
    });
    return int(sessions + holds);
}

std::vector<std::string> MenuActivity::watchedProcessNames() const
{
    return clientsOf<ExternalHold::Edition>(m_holds, m_ignoredHolds, {});
}

std::vector<std::string> MenuActivity::terminalNames() const
{
    return clientsOf<ExternalHold::Terminal>(m_holds, m_ignoredHolds, localized("menu.terminal.unnamed"));
}

void MenuActivity::refresh()
{
    const AppModel &model = *m_model;
    const Date now = model.now();

    m_sessions = model.tracker().activeSessions(now);
    // Sent before the remaining fields are stored, so a listener still reads the previous holds
    // and ignore lists here; their own signals follow.
    Q_EMIT sessionsChanged();

    Holds holds(model.externalHolds().begin(), model.externalHolds().end());
    // The map is ordered by key, so equal times keep the key order.
    std::stable_sort(holds.begin(), holds.end(),
                     [](const auto &a, const auto &b) { return a.second.since < b.second.since; });
    m_holds = std::move(holds);
    Q_EMIT holdsChanged();

    IgnoredSessions ignoredSessions;
    for (const auto &entry : model.ignoredSessions())
        ignoredSessions.insert(entry.first);
    if (ignoredSessions != m_ignoredSessions) {
        m_ignoredSessions = std::move(ignoredSessions);
        Q_EMIT ignoredSessionsChanged();
    }
    if (model.ignoredHolds() != m_ignoredHolds) {
        m_ignoredHolds = model.ignoredHolds();
        Q_EMIT ignoredHoldsChanged();
    }
    if (model.isHoldingAssertion() != m_isHolding) {
        m_isHolding = model.isHoldingAssertion();
        Q_EMIT isHoldingChanged();
    }
}

void MenuActivity::observe()
{
    // Once the model is gone the object stays disarmed and keeps its last snapshot.
    if (!m_model)
        return;
    refresh();
    // Armed only after the refresh, so a signal raised during it queues nothing.
    m_armed = true;
}

void MenuActivity::modelChanged()
{
    // Only the first change after a refresh counts: the refresh reads every later one too.
    if (!m_armed)
        return;
    m_armed = false;
    // Queued so that the model can finish the change it is making before it is read.
    QMetaObject::invokeMethod(this, &MenuActivity::scheduleRefresh, Qt::QueuedConnection);
}

void MenuActivity::scheduleRefresh()
{
    if (m_throttle.isScheduled)
        return;
    const Seconds now = m_scheduler.monotonicNow();
    // With the last run at 10.0 s, a change at 10.3 s waits 0.7 s; one at 12.0 s gives -1.0 and
    // refreshes at once.
    const Seconds wait = m_throttle.remainingWait(now);
    if (wait > Seconds{0.0}) {
        m_throttle.isScheduled = true;
        m_scheduler.after(wait, this, [this] {
            m_throttle.isScheduled = false;
            // Read again when the timer fires, so a late timer still leaves a full interval before
            // the next refresh.
            m_throttle.lastRun = m_scheduler.monotonicNow();
            observe();
        });
        return;
    }
    m_throttle.lastRun = now;
    observe();
}

} // namespace stayvant
