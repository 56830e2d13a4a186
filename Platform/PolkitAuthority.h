#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

namespace stayvant {

enum class PolkitVerdict : std::uint8_t {
    authorized,
    challenge,     // would be authorised after the user authenticates
    notAuthorized,
    noAnswer,      // polkit took longer than the limit, or went away before answering
    error,         // no polkit, or an error reply
};

// polkit's verdict on a process, named by its unique name on the system bus.
class PolkitAuthority
{
public:
    using Answer = std::function<void(PolkitVerdict verdict)>;

    virtual ~PolkitAuthority() = default;

    // Asks without waiting for the answer: `answer` runs later on the calling thread, at the latest
    // once the authority's limit has passed, and never when `context` is gone by then.
    // `allowInteraction` lets polkit ask the user through an authentication agent.
    virtual void checkBusName(const QString &busName, const QString &actionID, bool allowInteraction,
                              QObject *context, Answer answer) = 0;
};

namespace PolkitBus {
inline constexpr auto service = "org.freedesktop.PolicyKit1";
inline constexpr auto path = "/org/freedesktop/PolicyKit1/Authority";
inline constexpr auto interface = "org.freedesktop.PolicyKit1.Authority";
inline constexpr std::uint32_t allowUserInteraction = 1;

// CheckAuthorization for a process named by its unique name on the bus.
QDBusMessage checkBusNameCall(const QString &busName, const QString &actionID, bool allowInteraction);
// The verdict of CheckAuthorization's answer; an error, or an answer of another shape, is `error`,
// except a missing answer (the caller's time limit, or polkit gone mid-call), which is `noAnswer`.
PolkitVerdict verdictOf(const QDBusMessage &reply);
} // namespace PolkitBus

// org.freedesktop.PolicyKit1 on the system bus. A check that has no answer within `timeout` is
// answered `noAnswer`.
class DBusPolkitAuthority final : public PolkitAuthority
{
public:
    DBusPolkitAuthority(QDBusConnection bus, std::chrono::milliseconds timeout);

    void checkBusName(const QString &busName, const QString &actionID, bool allowInteraction,
                      QObject *context, Answer answer) override;

private:
    QDBusConnection m_bus;
    std::chrono::milliseconds m_timeout;
};

} // namespace stayvant
