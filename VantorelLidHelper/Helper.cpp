#include "VantorelLidHelper/Helper.h"

#include "LidHelperAdaptor.h"
#include "LidHelperShared/LidHelper.h"
#include "Platform/PolkitAuthority.h"
#include "VantorelLidHelper/HelperCore.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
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

// The adaptor's return values are not used: every call is answered through `admit`.
bool Helper::Acquire(qlonglong, QString &)
{
    admit();
    return false;
}

void Helper::Release()
{
    admit();
}

qlonglong Helper::Status(bool &leaseActive)
{
    leaseActive = false;
    admit();
    return 0;
}

void Helper::admit()
{
    setDelayedReply(true);
    const QDBusMessage call = message();
    const QString caller = call.service();
    if (m_clients.contains(caller)) {
        m_bus.send(answer(call));
        return;
    }
    if (const auto waiting = m_waiting.find(caller); waiting != m_waiting.end()) {
        // One check per caller at a time; a flood of calls costs a bounded queue, not more checks.
        if (waiting->second.size() >= maximumWaitingCalls)
            m_bus.send(call.createErrorReply(QDBusError::LimitsExceeded,
                                             QStringLiteral("Too many calls waiting for authorisation")));
        else
            waiting->second.push_back(call);
        return;
    }
    m_waiting[caller].push_back(call);
    m_polkit.checkBusName(caller, QLatin1String(LidHelper::polkitAction), false, this,
                          [this, caller](PolkitVerdict verdict) { authorised(caller, verdict); });
}

QDBusMessage Helper::answer(const QDBusMessage &call)
{
    const QString method = call.member();
    if (method == QLatin1String("Acquire")) {
        const auto answer = m_core.acquire(call.arguments().value(0).toLongLong());
        const QString refusal =
            answer.refusal ? QString::fromLatin1(LidHelper::refusalName(*answer.refusal)) : QString();
        return call.createReply({answer.granted, refusal});
    }
    if (method == QLatin1String("Release")) {
        m_core.release();
        return call.createReply();
    }
    return call.createReply({QVariant::fromValue(qlonglong(LidHelper::version)), m_core.leaseActive()});
}

void Helper::authorised(const QString &caller, PolkitVerdict verdict)
{
    // A stalled polkit is no refusal: the caller learns that it may ask again.
    if (verdict == PolkitVerdict::noAnswer) {
        refuseWaiting(caller, QLatin1String(LidHelper::authorizationUnansweredError),
                      QStringLiteral("polkit did not answer in time for ") + QLatin1String(LidHelper::polkitAction));
        return;
    }
    if (verdict != PolkitVerdict::authorized) {
        refuseWaiting(caller, QDBusError::errorString(QDBusError::AccessDenied),
                      QStringLiteral("Not authorized for ") + QLatin1String(LidHelper::polkitAction));
        return;
    }
    // Watch first, then make sure the name is still there: a name that left before the watch
    // would otherwise be counted for ever. Its calls keep waiting until the bus answers.
    m_watcher->addWatchedService(caller);
    auto *owner = new QDBusPendingCallWatcher(
        m_bus.asyncCall(busDaemonCall(QStringLiteral("NameHasOwner"), caller), int(callTimeout.count())), this);
    connect(owner, &QDBusPendingCallWatcher::finished, this, [this, caller](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusMessage reply = finished->reply();
        counted(caller, reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool());
    });
}

void Helper::counted(const QString &caller, bool onTheBus)
{
    if (!onTheBus) {
        m_watcher->removeWatchedService(caller);
        refuseWaiting(caller, QDBusError::errorString(QDBusError::Disconnected),
                      QStringLiteral("The caller left the bus"));
        return;
    }
    m_clients.insert(caller);
    m_core.clientCounted();
    auto waiting = m_waiting.extract(caller);
    if (waiting.empty())
        return;
    for (const QDBusMessage &call : waiting.mapped())
        m_bus.send(answer(call));
}

void Helper::refuseWaiting(const QString &caller, const QString &error, const QString &text)
{
    auto waiting = m_waiting.extract(caller);
    if (waiting.empty())
        return;
    for (const QDBusMessage &call : waiting.mapped())
        m_bus.send(call.createErrorReply(error, text));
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
    // Callers still being authorised are answered before the process may end.
    if (m_core.tick() == HelperCore::TickOutcome::keepRunning || !m_waiting.empty())
        return;
    m_tick.stop();
    // The bus answers ReleaseName only once the name is free: the next call activates a new
    // process, even while this one is still ending.
    m_bus.call(busDaemonCall(QStringLiteral("ReleaseName"), QLatin1String(LidHelper::busName)), QDBus::Block,
               int(callTimeout.count()));
    QCoreApplication::exit(0);
}

} // namespace stayvant
