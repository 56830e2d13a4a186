#pragma once

#include "Platform/PowerInhibitor.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <chrono>
#include <map>
#include <memory>

class PortalRequestProxy;

namespace stayvant {

namespace PowerInhibitorBus {
inline constexpr auto portalService = "org.freedesktop.portal.Desktop";
inline constexpr auto portalPath = "/org/freedesktop/portal/desktop";
inline constexpr auto requestPathPrefix = "/org/freedesktop/portal/desktop/request/";
inline constexpr auto logindService = "org.freedesktop.login1";
inline constexpr auto logindPath = "/org/freedesktop/login1";
inline constexpr std::uint32_t portalFlagSuspend = 4;
inline constexpr std::uint32_t portalFlagIdle = 8;
// Calls are made on the main thread: a hung peer must not freeze the application. A portal that
// answers later is still heard (its inhibition is then closed at once).
inline constexpr std::chrono::milliseconds callTimeout{1500};
} // namespace PowerInhibitorBus

// One inhibitor = a portal inhibition on the session bus (suspend; idle too when the display stays
// on) plus a logind "idle" block lock on the system bus. It holds while either back end holds; a
// late refusal from the portal leaves the logind lock in place, and with no lock it is reported as
// lost. A portal inhibition granted after its call timed out is closed as soon as its handle
// arrives. Never takes a "sleep" lock, which would also block a suspend the user asks for.
class LinuxPowerInhibitor final : public QObject, public PowerInhibitor
{
    Q_OBJECT

public:
    // On the user's session bus and the system bus.
    LinuxPowerInhibitor();
    LinuxPowerInhibitor(QDBusConnection systemBus, QDBusConnection sessionBus);
    ~LinuxPowerInhibitor() override;

    std::optional<std::uint32_t> create(InhibitKind kind, std::string_view reason) override;
    void release(std::uint32_t id) override;

private:
    struct Held
    {
        std::unique_ptr<PortalRequestProxy> request; // present while the portal has not refused
        QDBusUnixFileDescriptor logindLock;          // closing it ends the lock
    };

    std::unique_ptr<PortalRequestProxy> inhibitThroughPortal(std::uint32_t id, InhibitKind kind,
                                                             const QString &reason);
    QDBusUnixFileDescriptor inhibitThroughLogind(const QString &reason);
    std::unique_ptr<PortalRequestProxy> watchRequest(std::uint32_t id, const QString &path);
    void closeWhenAnswered(const QDBusPendingCall &inhibitCall);
    void portalResponded(std::uint32_t id, uint response);
    std::uint32_t nextID();

    QDBusConnection m_systemBus;
    QDBusConnection m_sessionBus;
    std::map<std::uint32_t, Held> m_held;
    std::uint32_t m_lastID = 0;
    std::uint64_t m_lastToken = 0;
};

} // namespace stayvant
