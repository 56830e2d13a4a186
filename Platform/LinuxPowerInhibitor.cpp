#include "Platform/LinuxPowerInhibitor.h"

#include "LogindManagerProxy.h"
#include "PortalInhibitProxy.h"
#include "PortalRequestProxy.h"

#include <QDBusPendingReply>

namespace stayvant {

using namespace PowerInhibitorBus;

namespace {

int timeoutMilliseconds()
{
    return int(callTimeout.count());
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
    portal.setTimeout(timeoutMilliseconds());
    std::uint32_t flags = portalFlagSuspend;
    if (kind == InhibitKind::idleDisplaySleep)
        flags |= portalFlagIdle;
    const QVariantMap options{{QStringLiteral("handle_token"), token}, {QStringLiteral("reason"), reason}};
    QDBusPendingReply<QDBusObjectPath> reply = portal.Inhibit(QString(), flags, options);
    reply.waitForFinished();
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
