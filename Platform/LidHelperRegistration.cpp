/*
 * Learns whether the lid helper is usable through a chain of asynchronous bus calls, and asks
 * polkit for approval on request. A refresh asks whether the helper's name is owned, then, if not,
 * whether the bus can start it, and only then what polkit says. Each step passes on the generation
 * of its refresh, and the chain ends in one place that stores the status and emits the signal.
 * Approval is a separate call that starts a new refresh when granted.
 */
#include "Platform/LidHelperRegistration.h"

#include "LidHelperShared/LidHelper.h"
#include "Platform/PolkitAuthority.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <climits>
#include <functional>

namespace stayvant {

namespace {

const QString busDaemon = QStringLiteral("org.freedesktop.DBus");

QDBusMessage busDaemonCall(const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(busDaemon, QStringLiteral("/org/freedesktop/DBus"), busDaemon,
                                                       method);
    call.setArguments(arguments);
    return call;
}

// Runs `then` on the main loop with the answer to the call.
void whenAnswered(QDBusConnection &bus, const QDBusMessage &call, int timeout, QObject *context,
                  std::function<void(const QDBusMessage &)> then)
{
    // The context owns the watcher and receives its signal, so destroying the context drops the
    // callback along with the `this` it captured.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeout), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, then = std::move(then)] {
        watcher->deleteLater();
        then(watcher->reply());
    });
}

} // namespace

DBusLidHelperRegistration::DBusLidHelperRegistration(QDBusConnection bus, QObject *parent)
    : LidHelperRegistration(parent)
    , m_bus(std::move(bus))
{
}

void DBusLidHelperRegistration::refresh()
{
    // Overlapping refreshes yield one signal: if refresh 2 starts while 1 is waiting, the answers
    // to 1 still carry 1 and are dropped at the end.
    const std::uint64_t generation = ++m_generation;
    if (!m_bus.isConnected()) {
        // Answered later, as a bus would, so callers see one way of learning the status.
        QMetaObject::invokeMethod(
            this, [this, generation] { finish(generation, LidHelperServiceStatus::notFound); }, Qt::QueuedConnection);
        return;
    }
    const QString name = QLatin1String(LidHelper::busName);
    whenAnswered(m_bus, busDaemonCall(QStringLiteral("NameHasOwner"), {name}), -1, this,
                 [this, generation, name](const QDBusMessage &owned) {
                     if (owned.type() == QDBusMessage::ReplyMessage && owned.arguments().value(0).toBool()) {
                         askPolkit(generation);
                         return;
                     }
                     // Reached when nobody owns the name or the question failed. A helper that is
                     // not running still counts as installed if the bus can activate it.
                     whenAnswered(m_bus, busDaemonCall(QStringLiteral("ListActivatableNames")), -1, this,
                                  [this, generation, name](const QDBusMessage &names) {
                                      if (names.type() == QDBusMessage::ReplyMessage
                                          && names.arguments().value(0).toStringList().contains(name))
                                          askPolkit(generation);
                                      else
                                          finish(generation, LidHelperServiceStatus::notFound);
                                  });
                 });
}

void DBusLidHelperRegistration::askPolkit(std::uint64_t generation)
{
    // Names this connection by its unique bus name, so polkit judges this process. The last
    // argument is false here; approve() passes true to let the user be asked.
    const QDBusMessage call =
        PolkitBus::checkBusNameCall(m_bus.baseService(), QLatin1String(LidHelper::polkitAction), false);
    whenAnswered(m_bus, call, -1, this, [this, generation](const QDBusMessage &reply) {
        switch (PolkitBus::verdictOf(reply)) {
        case PolkitVerdict::authorized:
            return finish(generation, LidHelperServiceStatus::enabled);
        case PolkitVerdict::challenge:
            return finish(generation, LidHelperServiceStatus::requiresApproval);
        case PolkitVerdict::notAuthorized:
            return finish(generation, LidHelperServiceStatus::notAllowed);
        case PolkitVerdict::noAnswer:
        case PolkitVerdict::error:
            return finish(generation, LidHelperServiceStatus::notFound);
        }
    });
}

void DBusLidHelperRegistration::finish(std::uint64_t generation, LidHelperServiceStatus status)
{
    if (generation != m_generation)
        return;
    // Compared before the old status is overwritten. The status starts as `enabled`, so a first
    // refresh ending in `enabled` reports no change.
    const bool changed = status != m_status;
    m_status = status;
    Q_EMIT refreshed(changed);
}

void DBusLidHelperRegistration::approve()
{
    const QDBusMessage call =
        PolkitBus::checkBusNameCall(m_bus.baseService(), QLatin1String(LidHelper::polkitAction), true);
    // No time limit: the default one would fail while the user is still typing the password.
    whenAnswered(m_bus, call, INT_MAX, this, [this](const QDBusMessage &reply) {
        // Bus errors are sorted out first, so that their text reaches the listener and they are
        // not taken for a cancelled prompt.
        if (reply.type() == QDBusMessage::ErrorMessage) {
            Q_EMIT approvalFinished(LidHelperApproval::failed, reply.errorMessage());
            return;
        }
        if (PolkitBus::verdictOf(reply) == PolkitVerdict::authorized) {
            Q_EMIT approvalFinished(LidHelperApproval::granted, {});
            // The status is still the old one while approvalFinished is being handled; the new one
            // comes with `refreshed`.
            refresh();
            return;
        }
        // Every other verdict ends here, a plain refusal as well as a dismissed prompt.
        Q_EMIT approvalFinished(LidHelperApproval::cancelled, {});
    });
}

} // namespace stayvant
