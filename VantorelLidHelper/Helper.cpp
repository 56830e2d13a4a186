#include "VantorelLidHelper/Helper.h"

#include "LidHelperAdaptor.h"
#include "LidHelperShared/LidHelper.h"
#include "Platform/PolkitAuthority.h"
#include "VantorelLidHelper/HelperCore.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusServiceWatcher>

namespace stayvant {

namespace {

const QString busDaemon = QStringLiteral("org.freedesktop.DBus");

QDBusMessage busDaemonCall(const QString &method, const QString &argument)
{
    QDBusMessage call = QDBusMessage::createMethodCall(busDaemon, QStringLiteral("/org/freedesktop/DBus"), busDaemon,
                                                       method);
    call.setArguments({argument});
    return call;
}

} // namespace

Helper::Helper(QDBusConnection bus, HelperCore &core, PolkitAuthority &polkit, QObject *parent)
    : LidHelperService(parent)
    , m_bus(std::move(bus))
    , m_core(core)
    , m_polkit(polkit)
    , m_watcher(new QDBusServiceWatcher(QString(), m_bus, QDBusServiceWatcher::WatchForUnregistration, this))
{
    new LidHelperAdaptor(this);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &Helper::clientLeft);
    // Leases end on time even when the machine is busy: no coarse timer slack.
    m_tick.setTimerType(Qt::PreciseTimer);
    m_tick.setInterval(HelperCore::tickInterval);
    connect(&m_tick, &QTimer::timeout, this, &Helper::tick);
    m_tick.start();
}

Helper::~Helper() = default;

bool Helper::publish()
{
    return m_bus.registerObject(QLatin1String(LidHelper::objectPath), this)
           && m_bus.registerService(QLatin1String(LidHelper::busName));
}

void Helper::terminate()
{
    m_tick.stop();
    m_core.terminate();
    QCoreApplication::exit(0);
}

bool Helper::Acquire(qlonglong leaseSeconds, QString &refusal)
{
    if (!authorise())
        return false;
    const auto answer = m_core.acquire(leaseSeconds);
    refusal = answer.refusal ? QString::fromLatin1(LidHelper::refusalName(*answer.refusal)) : QString();
    return answer.granted;
}

void Helper::Release()
{
    if (authorise())
        m_core.release();
}

qlonglong Helper::Status(bool &leaseActive)
{
    leaseActive = false;
    if (!authorise())
        return 0;
    leaseActive = m_core.leaseActive();
    return LidHelper::version;
}

bool Helper::authorise()
{
    const QString sender = message().service();
    if (m_clients.contains(sender))
        return true;
    if (m_polkit.checkBusName(sender, QLatin1String(LidHelper::polkitAction), false) != PolkitVerdict::authorized) {
        sendErrorReply(QDBusError::AccessDenied,
                       QStringLiteral("Not authorized for ") + QLatin1String(LidHelper::polkitAction));
        return false;
    }
    // Watch first, then make sure the name is still there: a name that left before the watch
    // would otherwise be counted for ever.
    m_watcher->addWatchedService(sender);
    const QDBusMessage owner = m_bus.call(busDaemonCall(QStringLiteral("NameHasOwner"), sender), QDBus::Block,
                                          int(callTimeout.count()));
    if (owner.type() != QDBusMessage::ReplyMessage || !owner.arguments().value(0).toBool()) {
        m_watcher->removeWatchedService(sender);
        sendErrorReply(QDBusError::Disconnected, QStringLiteral("The caller left the bus"));
        return false;
    }
    m_clients.insert(sender);
    m_core.clientCounted();
    return true;
}

void Helper::clientLeft(const QString &name)
{
    if (!m_clients.remove(name))
        return;
    m_watcher->removeWatchedService(name);
    m_core.clientGone();
}

void Helper::tick()
{
    if (!m_bus.isConnected()) {
        terminate();
        return;
    }
    if (m_core.tick() == HelperCore::TickOutcome::keepRunning)
        return;
    m_tick.stop();
    // The bus answers ReleaseName only once the name is free: the next call activates a new
    // process, even while this one is still ending.
    m_bus.call(busDaemonCall(QStringLiteral("ReleaseName"), QLatin1String(LidHelper::busName)), QDBus::Block,
               int(callTimeout.count()));
    QCoreApplication::exit(0);
}

} // namespace stayvant
