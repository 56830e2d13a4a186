#include "Platform/LidHelperClient.h"

#include "LidHelperProxy.h"
#include "LidHelperShared/LidHelper.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>

namespace stayvant {

namespace {

// Calls the handler on the main loop once the call has finished, with what it answered.
void whenFinished(const QDBusPendingCall &call, std::uint64_t connection, bool isAcquire,
                  LidHelperClient::Handler handler)
{
    // The watcher has no parent, so closing or destroying the client does not take the handler
    // with it; it deletes itself once finished.
    auto *watcher = new QDBusPendingCallWatcher(call);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, connection, isAcquire, handler = std::move(handler)] {
                         watcher->deleteLater();
                         LidHelperReply reply;
                         reply.connection = connection;
                         if (watcher->isError()) {
                             reply.error = LidHelperCallError{watcher->error().name(), watcher->error().message()};
                         } else if (isAcquire) {
                             const QDBusPendingReply<bool, QString> answer = *watcher;
                             reply.granted = answer.argumentAt<0>();
                             reply.refusal = answer.argumentAt<1>();
                         }
                         if (handler)
                             handler(reply);
                     });
}

} // namespace

DBusLidHelperClient::DBusLidHelperClient(QString address)
    : m_address(std::move(address))
{
}

DBusLidHelperClient::~DBusLidHelperClient()
{
    // Qt keeps a named connection in its own registry, so destroying the members alone would not
    // leave the bus.
    close();
}

bool DBusLidHelperClient::open()
{
    // A connection the bus dropped is made again.
    if (m_bus && !m_bus->isConnected())
        close();
    if (m_bus)
        return true;
    // A fresh name each time: a name still known to Qt would hand back the old connection.
    m_name = QStringLiteral("stayvant-lid-helper-%1").arg(++m_made);
    m_bus = std::make_unique<QDBusConnection>(
        m_address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_name)
                            : QDBusConnection::connectToBus(m_address, m_name));
    m_proxy = std::make_unique<LidHelperProxy>(QLatin1String(LidHelper::busName), QLatin1String(LidHelper::objectPath),
                                               *m_bus);
    m_number = m_made;
    return m_bus->isConnected();
}

void DBusLidHelperClient::acquire(std::int64_t leaseSeconds, Handler handler)
{
    open();
    // The number is taken at call time: if call 1 goes out on connection 1 and a reconnect makes
    // 2, the late answer still says 1.
    whenFinished(m_proxy->Acquire(leaseSeconds), m_number, true, std::move(handler));
}

void DBusLidHelperClient::release(Handler handler)
{
    open();
    whenFinished(m_proxy->Release(), m_number, false, std::move(handler));
}

void DBusLidHelperClient::releaseAndWait(std::chrono::milliseconds limit)
{
    if (!m_bus || !m_bus->isConnected())
        return;
    // Built by hand rather than through the proxy, because auto-start is a setting of the single
    // message.
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(LidHelper::busName),
                                                       QLatin1String(LidHelper::objectPath),
                                                       QLatin1String(LidHelper::interfaceName), QStringLiteral("Release"));
    // A helper that is not running holds no lease: quitting must not start one.
    call.setAutoStartService(false);
    m_bus->call(call, QDBus::Block, int(limit.count()));
}

void DBusLidHelperClient::close()
{
    if (!m_bus)
        return;
    // Every copy of the connection keeps it counted on the bus: drop them all before leaving.
    m_proxy.reset();
    m_bus.reset();
    // Needs the name, so it is cleared only afterwards. The count of connections made is kept, and
    // the next one gets a new number.
    QDBusConnection::disconnectFromBus(m_name);
    m_name.clear();
    m_number = 0;
}

QString DBusLidHelperClient::uniqueName() const
{
    return m_bus ? m_bus->baseService() : QString();
}

void FakeLidHelperClient::ensureOpen()
{
    if (!open)
        open = ++made;
}

void FakeLidHelperClient::record(Call call)
{
    calls.push_back(call);
    // Runs before acquire and release queue their entry, so the hook does not yet see this call
    // among the unanswered.
    if (onCall)
        onCall(call);
}

void FakeLidHelperClient::acquire(std::int64_t leaseSeconds, Handler handler)
{
    ensureOpen();
    record(Call::acquire);
    pending.push_back({Call::acquire, open, leaseSeconds, std::move(handler)});
}

void FakeLidHelperClient::release(Handler handler)
{
    ensureOpen();
    record(Call::release);
    pending.push_back({Call::release, open, 0, std::move(handler)});
}

void FakeLidHelperClient::releaseAndWait(std::chrono::milliseconds limit)
{
    if (!open)
        return;
    // Stored before the call is recorded, so the hook can already read the limit.
    waits.push_back(limit);
    record(Call::releaseAndWait);
}

void FakeLidHelperClient::close()
{
    if (!open)
        return;
    // Calls still pending stay queued with their old number, and can be answered after the close.
    open = 0;
    ++closes;
}

void FakeLidHelperClient::answer(LidHelperReply reply)
{
    if (pending.empty())
        return;
    Pending first = std::move(pending.front());
    // Removed before the handler runs, since the handler may make new calls or answer the next
    // one.
    pending.erase(pending.begin());
    reply.connection = first.connection;
    if (first.handler)
        first.handler(reply);
}

} // namespace stayvant
