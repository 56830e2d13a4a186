#pragma once

#include "Core/Engine/ModelValues.h"
#include "Core/Engine/SessionTracker.h"
#include "Core/Menu/DisplayThrottle.h"

#include <QObject>
#include <QPointer>

#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace stayvant {

class AppModel;
class Scheduler;

// A snapshot of what the keep-awake engine is doing, for the tray icon and the menu. It follows the
// model at most once a second: the first change after a quiet second shows in the next turn of the
// event loop, later ones are collected into one refresh a second after the previous one. Main
// thread only; the model is not kept alive by it.
class MenuActivity : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isHolding READ isHolding NOTIFY isHoldingChanged)

public:
    using Sessions = std::vector<ActiveSession>;
    using Holds = std::vector<std::pair<std::string, ExternalHold>>;
    using IgnoredSessions = std::unordered_set<SessionKey>;
    using IgnoredHolds = std::set<std::string>;

    // Takes the first snapshot at once.
    MenuActivity(AppModel &model, Scheduler &scheduler, QObject *parent = nullptr);

    // The active sessions, oldest start first.
    const Sessions &sessions() const { return m_sessions; }
    // Every hold, oldest `since` first; equal times by key.
    const Holds &holds() const { return m_holds; }
    const IgnoredSessions &ignoredSessions() const { return m_ignoredSessions; }
    const IgnoredHolds &ignoredHolds() const { return m_ignoredHolds; }
    bool isHolding() const { return m_isHolding; }
    const DisplayThrottle &throttle() const { return m_throttle; }

    // Sessions and MCP holds the user waits for (not ignored).
    int watchedCount() const;
    // Client names of the edition's holds that are not ignored, once each, in code point order.
    std::vector<std::string> watchedProcessNames() const;
    // Program names of the terminal holds that are not ignored, an unnamed one as such.
    std::vector<std::string> terminalNames() const;

Q_SIGNALS:
    // Storing a list always notifies; the rest only when the value differs.
    void sessionsChanged();
    void holdsChanged();
    void ignoredSessionsChanged();
    void ignoredHoldsChanged();
    void isHoldingChanged();

private:
    void refresh();
    // Re-arms the observation with a refresh, while the model lives.
    void observe();
    void modelChanged();
    void scheduleRefresh();

    QPointer<AppModel> m_model;
    Scheduler &m_scheduler;
    DisplayThrottle m_throttle;
    // One model change after a refresh queues a refresh; the rest wait for it.
    bool m_armed = false;

    Sessions m_sessions;
    Holds m_holds;
    IgnoredSessions m_ignoredSessions;
    IgnoredHolds m_ignoredHolds;
    bool m_isHolding = false;
};

} // namespace stayvant
