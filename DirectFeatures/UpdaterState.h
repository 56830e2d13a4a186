#pragma once

#include <QObject>
#include <QPointer>

namespace stayvant {

class Updater;

// What one view shows of the updater: whether a check may start (false until the updater's first
// value arrives, always through the event loop) and the automatic-check setting as read at
// creation or last written through it.
class UpdaterState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
    Q_PROPERTY(bool automaticallyChecks READ automaticallyChecks WRITE setAutomaticallyChecks NOTIFY
                   automaticallyChecksChanged)

public:
    explicit UpdaterState(Updater &updater, QObject *parent = nullptr);

    bool canCheck() const { return m_canCheck; }
    bool automaticallyChecks() const { return m_automaticallyChecks; }
    void setAutomaticallyChecks(bool on);

    // A check the user asked for.
    Q_INVOKABLE void checkForUpdates();

Q_SIGNALS:
    void canCheckChanged();
    void automaticallyChecksChanged();

private:
    void receive(bool canCheck);

    QPointer<Updater> m_updater;
    bool m_canCheck = false;
    bool m_automaticallyChecks;
};

} // namespace stayvant
