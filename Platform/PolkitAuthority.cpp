/*
 * Builds polkit's CheckAuthorization call, sends it without blocking and turns the reply into one
 * verdict. checkBusName joins the two halves: checkBusNameCall makes the message, and verdictOf
 * reads whatever the pending call ends with, be it a reply, an error or a timeout. The two helpers
 * keep no state, so messages can be built and read without a bus.
 */
#include "Platform/PolkitAuthority.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusMetaType>
#include <QMap>
#include <QVariantMap>

namespace stayvant {

using Details = QMap<QString, QString>;

QDBusMessage PolkitBus::checkBusNameCall(const QString &busName, const QString &actionID, bool allowInteraction)
{
    // Must come before Details is put into a QVariant, or QtDBus cannot marshal it as a{ss}.
    qDBusRegisterMetaType<Details>();
    // CheckAuthorization(subject (sa{sv}), action_id s, details a{ss}, flags u, cancellation_id s)
    QDBusArgument subject;
    // Groups the name and the map into one argument, (sa{sv}), instead of two.
    subject.beginStructure();
    subject << QStringLiteral("system-bus-name") << QVariantMap{{QStringLiteral("name"), busName}};
    subject.endStructure();

    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                                       QLatin1String(interface), QStringLiteral("CheckAuthorization"));
    const std::uint32_t flags = allowInteraction ? allowUserInteraction : 0;
    // The D-Bus types come from the C++ types: flags has to stay a 32-bit unsigned integer to be
    // sent as u, and the empty Details still gives a{ss}.
    call.setArguments({QVariant::fromValue(subject), actionID, QVariant::fromValue(Details()), QVariant::fromValue(flags),
                       QString()});
    return call;
}

PolkitVerdict PolkitBus::verdictOf(const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError::ErrorType error = QDBusError(reply).type();
        // Qt has several error types for a reply that did not come in time; all of them mean that
        // polkit gave no decision.
        const bool unanswered =
            error == QDBusError::NoReply || error == QDBusError::Timeout || error == QDBusError::TimedOut;
        return unanswered ? PolkitVerdict::noAnswer : PolkitVerdict::error;
    }
    // The shape is checked before demarshalling, so the reads below can rely on two booleans and a
    // map.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("(bba{ss})"))
        return PolkitVerdict::error;

    // (is_authorized b, is_challenge b, details a{ss})
    bool authorized = false;
    bool challenge = false;
    Details details;
    // The const matters: beginStructure has a const overload that reads and a non-const one that
    // writes.
    const QDBusArgument result = reply.arguments().value(0).value<QDBusArgument>();
    result.beginStructure();
    result >> authorized >> challenge >> details;
    result.endStructure();
    if (authorized)
        return PolkitVerdict::authorized;
    // The challenge flag counts only when authorization was not granted.
    return challenge ? PolkitVerdict::challenge : PolkitVerdict::notAuthorized;
}

DBusPolkitAuthority::DBusPolkitAuthority(QDBusConnection bus, std::chrono::milliseconds timeout)
    : m_bus(std::move(bus))
    , m_timeout(timeout)
{
}

void DBusPolkitAuthority::checkBusName(const QString &busName, const QString &actionID, bool allowInteraction,
                                       QObject *context, Answer answer)
{
    const QDBusPendingCall call =
        m_bus.asyncCall(PolkitBus::checkBusNameCall(busName, actionID, allowInteraction), int(m_timeout.count()));
    // Reports even a call that has already failed, on a later turn of the loop; goes with the
    // context, and with it the answer.
    auto *watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [answer = std::move(answer)](QDBusPendingCallWatcher *finished) {
                         // The watcher is still emitting its own signal here, so it is deleted
                         // later, once the slot has returned.
                         finished->deleteLater();
                         answer(PolkitBus::verdictOf(finished->reply()));
                     });
}

} // namespace stayvant
