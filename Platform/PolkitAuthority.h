#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <chrono>
#include <vector>

namespace stayvant {

enum class PolkitVerdict : std::uint8_t {
    authorized,
    challenge,     // would be authorised after the user authenticates
    notAuthorized,
    error,         // no answer: no polkit, an error reply or the time limit
};

// polkit's verdict on a process, named by its unique name on the system bus.
class PolkitAuthority
{
public:
    virtual ~PolkitAuthority() = default;

    // Asks without blocking for longer than the authority's limit. `allowInteraction` lets polkit
    // ask the user through an authentication agent.
    virtual PolkitVerdict checkBusName(const QString &busName, const QString &actionID,
                                       bool allowInteraction) = 0;
};

namespace PolkitBus {
inline constexpr auto service = "org.freedesktop.PolicyKit1";
inline constexpr auto path = "/org/freedesktop/PolicyKit1/Authority";
inline constexpr auto interface = "org.freedesktop.PolicyKit1.Authority";
inline constexpr std::uint32_t allowUserInteraction = 1;

// CheckAuthorization for a process named by its unique name on the bus.
QDBusMessage checkBusNameCall(const QString &busName, const QString &actionID, bool allowInteraction);
// The verdict of CheckAuthorization's answer; an error, or an answer of another shape, is `error`.
PolkitVerdict verdictOf(const QDBusMessage &reply);
} // namespace PolkitBus

// org.freedesktop.PolicyKit1 on the system bus. Calls block the calling thread for at most
// `timeout`.
class DBusPolkitAuthority final : public PolkitAuthority
{
public:
    DBusPolkitAuthority(QDBusConnection bus, std::chrono::milliseconds timeout);

    PolkitVerdict checkBusName(const QString &busName, const QString &actionID, bool allowInteraction) override;

private:
    QDBusConnection m_bus;
    std::chrono::milliseconds m_timeout;
};

class FakePolkitAuthority : public PolkitAuthority
{
public:
    struct Check
    {
        QString busName;
        QString actionID;
        bool allowInteraction = false;
    };

    PolkitVerdict checkBusName(const QString &busName, const QString &actionID, bool allowInteraction) override
    {
        checks.push_back({busName, actionID, allowInteraction});
        return verdict;
    }

    PolkitVerdict verdict = PolkitVerdict::authorized;
    std::vector<Check> checks;
};

} // namespace stayvant
