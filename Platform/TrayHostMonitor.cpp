/*
 * Keeps a TrayHostState current through asynchronous D-Bus calls. On a connected bus, owner
 * changes, host and item signals and refresh() all lead to look(), which asks for the watcher's
 * properties. readProperties() then asks the bus daemon which process is behind each listed item,
 * and publish() stores the outcome and emits changed(). Looks may overlap, so each carries a
 * generation number and the answers of a replaced one are dropped.
 */
#include "Platform/TrayHostMonitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <memory>

#include <unistd.h>

namespace stayvant {

namespace {

constexpr char watcherPath[] = "/StatusNotifierWatcher";
constexpr char watcherInterface[] = "org.kde.StatusNotifierWatcher";

// What the watcher told, while the owners of its items are asked for.
struct Look
{
    TrayHostState state;
    // Owner calls still unanswered; the callback that brings this to zero publishes.
    int waiting = 0;
};

} // namespace

// Cuts at the first slash, then at the first @: ":1.52@/org/item" becomes ":1.52@", then ":1.52".
// A bare service passes through unchanged.
QString itemService(const QString &entry)
{
    return entry.section(QLatin1Char('/'), 0, 0).section(QLatin1Char('@'), 0, 0);
}

QDBusConnection openSessionBus()
{
    static int opened = 0;
    // A name already in use would give that connection again.
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                         QStringLiteral("stayvant-session-%1").arg(++opened));
}

// A negative `ownPid` means the current process; any other value is compared with the item owners
// as given.
DBusTrayHostMonitor::DBusTrayHostMonitor(QDBusConnection bus, BusOpener openBus, std::int64_t ownPid,
                                         QObject *parent)
    : TrayHostMonitor(parent)
    , m_bus(std::move(bus))
    , m_openBus(std::move(openBus))
    , m_ownPid(ownPid >= 0 ? ownPid : std::int64_t(::getpid()))
{
    if (!m_bus.isConnected()) {
        // Answered at once, but after the owner could connect to `changed`.
        QMetaObject::invokeMethod(this, [this] { publish(TrayHostState{true}); }, Qt::QueuedConnection);
        return;
    }
    m_serviceWatcher = new QDBusServiceWatcher(QString::fromLatin1(serviceName), m_bus,
                                               QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { look(); });
    for (const char *signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered",
                               "StatusNotifierItemRegistered", "StatusNotifierItemUnregistered"}) {
        // The item signals carry the item; a new look reads the whole list in any case.
        m_bus.connect(QString::fromLatin1(serviceName), QString::fromLatin1(watcherPath),
                      QString::fromLatin1(watcherInterface), QString::fromLatin1(signal), this, SLOT(look()));
    }
    // Signals tell only of changes, so the first look reads what was there before. It comes after
    // the subscriptions so that no change falls in between.
    look();
}

DBusTrayHostMonitor::~DBusTrayHostMonitor() = default;

void DBusTrayHostMonitor::refresh()
{
    // Without a bus no answer would come to end the unanswered state, so the state is left alone.
    if (!m_bus.isConnected())
        return;
    // Only `answered` is lowered; the other flags keep their last reading until the new look ends.
    TrayHostState reading = m_state;
    reading.answered = false;
    publish(reading);
    look();
}

void DBusTrayHostMonitor::look()
{
    // From here on, answers to earlier looks no longer match and are ignored.
    const std::uint64_t generation = ++m_generation;
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), QString::fromLatin1(watcherPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("GetAll"));
    get << QString::fromLatin1(watcherInterface);
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(get, callTimeoutMilliseconds), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher *finished) { readProperties(finished, generation); });
}

void DBusTrayHostMonitor::readProperties(QDBusPendingCallWatcher *call, std::uint64_t generation)
{
    call->deleteLater();
    if (generation != m_generation)
        return;
    const QDBusPendingReply<QVariantMap> reply = *call;
    if (reply.isError()) {
        // No watcher, or one that does not answer: no host.
        publish(TrayHostState{true});
        return;
    }
    const QVariantMap properties = reply.value();
    // Shared by the callbacks below, which run after this function has returned.
    auto look = std::make_shared<Look>();
    look->state = TrayHostState{true, true, properties.value(QStringLiteral("IsStatusNotifierHostRegistered")).toBool(),
                                false};
    const QStringList items = properties.value(QStringLiteral("RegisteredStatusNotifierItems")).toStringList();
    // With no items there is no owner callback to publish the state, so it happens here.
    if (items.isEmpty()) {
        publish(look->state);
        return;
    }
    // The full count is set before the first call goes out, so zero means that the whole list was
    // answered.
    look->waiting = int(items.size());
    for (const QString &item : items) {
        const QString name = itemService(item);
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("GetConnectionUnixProcessID"));
        ask << name;
        auto *owner = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, callTimeoutMilliseconds), this);
        connect(owner, &QDBusPendingCallWatcher::finished, this,
                [this, generation, look](QDBusPendingCallWatcher *finished) {
                    finished->deleteLater();
                    const QDBusPendingReply<uint> pid = *finished;
                    // An owner that can't be found counts as not ours, yet still counts down
                    // below: one failure among three items doesn't hold up the other two.
                    if (!pid.isError() && std::int64_t(pid.value()) == m_ownPid)
                        look->state.itemListed = true;
                    if (--look->waiting == 0 && generation == m_generation)
                        publish(look->state);
                });
    }
}

void DBusTrayHostMonitor::publish(TrayHostState state)
{
    if (state == m_state)
        return;
    // Stored before the signal, so that a slot calling state() sees the new value.
    m_state = state;
    Q_EMIT changed();
}

} // namespace stayvant
