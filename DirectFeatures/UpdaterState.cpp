/*
 * Keeps a view's copy of the updater's state: canCheck arrives through queued calls, while setting
 * changes and check requests pass straight on, or go nowhere once the QPointer finds the updater
 * deleted.
 */
#include "DirectFeatures/UpdaterState.h"

#include "Platform/Updater.h"

namespace stayvant {

UpdaterState::UpdaterState(Updater &updater, QObject *parent)
    : QObject(parent)
    , m_updater(&updater)
    , m_automaticallyChecks(updater.automaticallyChecks())
{
    connect(&updater, &Updater::canCheckChanged, this, &UpdaterState::receive, Qt::QueuedConnection);
    // The signal tells only of later changes, so the current value is fetched once, after the
    // creator could connect.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_updater)
                receive(m_updater->canCheck());
        },
        Qt::QueuedConnection);
}

void UpdaterState::receive(bool canCheck)
{
    if (m_canCheck == canCheck)
        return;
    m_canCheck = canCheck;
    Q_EMIT canCheckChanged();
}

void UpdaterState::setAutomaticallyChecks(bool on)
{
    if (m_automaticallyChecks != on) {
        m_automaticallyChecks = on;
        Q_EMIT automaticallyChecksChanged();
    }
    if (m_updater)
        m_updater->setAutomaticallyChecks(on);
}

void UpdaterState::checkForUpdates()
{
    if (m_updater && m_canCheck)
        m_updater->checkForUpdates();
}

} // namespace stayvant
