#include "Platform/LinuxPowerInhibitor.h"

#include "LogindManagerProxy.h"
#include "PortalInhibitProxy.h"
#include "PortalRequestProxy.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <algorithm>
#include <limits>
#include <thread>

namespace stayvant {

using namespace PowerInhibitorBus;

namespace {

int timeoutMilliseconds()
{
    return int(callTimeout.count());
}

// libdbus's "no timeout": the call ends with the peer's answer, or with an error when the peer
// leaves the bus.
constexpr int noTimeout = std::numeric_limits<int>::max();

// Waits for the answer without running the event loop; false when the limit passed first. The
// answer is received on the bus connection's own thread, so it can arrive while this one sleeps.
bool waitForAnswer(const QDBusPendingCall &call, std::chrono::milliseconds limit)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + limit;
    microseconds pause{50};
    while (!call.isFinished()) {
        const auto now = steady_clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min(pause, duration_cast<microseconds>(deadline - now)));
        pause = std::min(pause * 2, microseconds(milliseconds(5)));
    }
    return true;
}

// The Request path the portal will use for this token: the caller's unique name without its
// leading ':' and with '.' as '_'.
QString predictedRequestPath(const QDBusConnection &bus, const QString &token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QLatin1String(requestPathPrefix) + sender + QLatin1Char('/') + token;
}

} // namespace

LinuxPowerInhibitor::LinuxPowerInhibitor()
    : LinuxPowerInhibitor(QDBusConnection::systemBus(), QDBusConnection::sessionBus())
{
}

LinuxPowerInhibitor::LinuxPowerInhibitor(QDBusConnection systemBus, QDBusConnection sessionBus)
    : m_systemBus(std::move(systemBus))
    , m_sessionBus(std::move(sessionBus))
{
}

LinuxPowerInhibitor::~LinuxPowerInhibitor()
{
    while (!m_held.empty())
        release(m_held.begin()->first);
}

std::uint32_t LinuxPowerInhibitor::nextID()
{
    do {
        ++m_lastID;
    } while (m_lastID == 0 || m_held.count(m_lastID) != 0);
    return m_lastID;
}

std::optional<std::uint32_t> LinuxPowerInhibitor::create(InhibitKind kind, std::string_view reason)
{
    const QString safeReason = inhibitorSafeReason(reason);
    const std::uint32_t id = nextID();
    Held held;
    held.request = inhibitThroughPortal(id, kind, safeReason);
    held.logindLock = inhibitThroughLogind(safeReason);
    if (!held.request && !held.logindLock.isValid())
        return std::nullopt;
    m_held.emplace(id, std::move(held));
    return id;
}

std::unique_ptr<PortalRequestProxy> LinuxPowerInhibitor::watchRequest(std::uint32_t id, const QString &path)
{
    auto request = std::make_unique<PortalRequestProxy>(QLatin1String(portalService), path, m_sessionBus);
    connect(request.get(), &PortalRequestProxy::Response, this,
            [this, id](uint response, const QVariantMap &) { portalResponded(id, response); });
    return request;
}

std::unique_ptr<PortalRequestProxy> LinuxPowerInhibitor::inhibitThroughPortal(std::uint32_t id, InhibitKind kind,
                                                                              const QString &reason)
{
    if (!m_sessionBus.isConnected())
        return nullptr;
    const QString token = QStringLiteral("stayvant%1").arg(++m_lastToken);
    const QString predictedPath = predictedRequestPath(m_sessionBus, token);
    // Listen before calling, or a quick verdict would be missed.
    auto request = watchRequest(id, predictedPath);

    PortalInhibitProxy portal(QLatin1String(portalService), QLatin1String(portalPath), m_sessionBus);
    // The bus must not drop a late answer: it carries the handle of an inhibition to close.
    portal.setTimeout(noTimeout);
    std::uint32_t flags = portalFlagSuspend;
    if (kind == InhibitKind::idleDisplaySleep)
        flags |= portalFlagIdle;
    const QVariantMap options{{QStringLiteral("handle_token"), token}, {QStringLiteral("reason"), reason}};
    QDBusPendingReply<QDBusObjectPath> reply = portal.Inhibit(QString(), flags, options);
    if (!waitForAnswer(reply, callTimeout)) {
        closeWhenAnswered(reply);
        return nullptr;
    }
    if (reply.isError())
        return nullptr;
    // Portals older than the handle_token convention choose their own path.
    const QString path = reply.value().path();
    if (path != predictedPath)
        request = watchRequest(id, path);
    return request;
}

QDBusUnixFileDescriptor LinuxPowerInhibitor::inhibitThroughLogind(const QString &reason)
{
    if (!m_systemBus.isConnected())
        return {};
    LogindManagerProxy manager(QLatin1String(logindService), QLatin1String(logindPath), m_systemBus);
    manager.setTimeout(timeoutMilliseconds());
    QDBusPendingReply<QDBusUnixFileDescriptor> reply =
        manager.Inhibit(QStringLiteral("idle"), QStringLiteral("Stayvant"), reason, QStringLiteral("block"));
    reply.waitForFinished();
    if (reply.isError())
        return {};
    return reply.value();
}

void LinuxPowerInhibitor::closeWhenAnswered(const QDBusPendingCall &inhibitCall)
{
    // We gave up on this call, so whatever the portal grants now holds for nobody.
    auto *watcher = new QDBusPendingCallWatcher(inhibitCall, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answered) {
        const QDBusPendingReply<QDBusObjectPath> reply = *answered;
        if (!reply.isError()) {
            PortalRequestProxy request(QLatin1String(portalService), reply.value().path(), m_sessionBus);
            request.setTimeout(timeoutMilliseconds());
            (void)request.Close(); // sent at once; the answer does not matter
        }
        answered->deleteLater();
    });
}

void LinuxPowerInhibitor::portalResponded(std::uint32_t id, uint response)
{
    if (response == 0)
        return;
    auto it = m_held.find(id);
    if (it == m_held.end() || !it->second.request)
        return;
    // Refused: the request is gone on the portal's side. The proxy is emitting this signal, so it
    // is deleted later.
    it->second.request.release()->deleteLater();
    if (it->second.logindLock.isValid())
        return;
    // Nothing holds under this identifier any more.
    m_held.erase(it);
    reportLost(id);
}

void LinuxPowerInhibitor::release(std::uint32_t id)
{
    auto it = m_held.find(id);
    if (it == m_held.end())
        return;
    if (it->second.request) {
        // The answer does not matter; the call goes out without waiting for it.
        it->second.request->setTimeout(timeoutMilliseconds());
        (void)it->second.request->Close();
    }
    m_held.erase(it); // closes the logind lock's descriptor
}

} // namespace stayvant
