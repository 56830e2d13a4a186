#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>

namespace stayvant {

// Whether the lid helper can serve this application. Installing the helper's files was the
// administrator's consent, so there is nothing to register: what remains is whether the helper is
// installed and what polkit says about this process.
enum class LidHelperServiceStatus : std::uint8_t {
    enabled,          // polkit allows it (or has not answered yet)
    requiresApproval, // allowed once an administrator authenticates
    notFound,         // no system bus, the helper is not installed, or polkit failed
    notAllowed,       // polkit refuses this account
};

// How an authorization the user was asked for ended.
enum class LidHelperApproval : std::uint8_t { granted, cancelled, failed };

// The helper's status as last learned, refreshed in the background. Main thread only.
class LidHelperRegistration : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual LidHelperServiceStatus status() const = 0;
    // Learns the status anew; `refreshed` follows.
    virtual void refresh() = 0;
    // Asks polkit, letting its agent ask the user for an administrator's password; there is no
    // time limit, since the user may take a while to type. `approvalFinished` follows; a granted
    // authorization also refreshes the status.
    virtual void approve() = 0;

Q_SIGNALS:
    void refreshed(bool changed);
    void approvalFinished(stayvant::LidHelperApproval outcome, const QString &message);
};

// The helper's bus name (owned, or activatable) and polkit's verdict on this process, over the
// given bus connection (the system bus).
class DBusLidHelperRegistration final : public LidHelperRegistration
{
    Q_OBJECT

public:
    explicit DBusLidHelperRegistration(QDBusConnection bus = QDBusConnection::systemBus(), QObject *parent = nullptr);

    LidHelperServiceStatus status() const override { return m_status; }
    void refresh() override;
    void approve() override;

private:
    void askPolkit(std::uint64_t generation);
    void finish(std::uint64_t generation, LidHelperServiceStatus status);

    QDBusConnection m_bus;
    LidHelperServiceStatus m_status = LidHelperServiceStatus::enabled;
    std::uint64_t m_generation = 0; // only the latest refresh counts
};

class FakeLidHelperRegistration final : public LidHelperRegistration
{
    Q_OBJECT

public:
    using LidHelperRegistration::LidHelperRegistration;

    LidHelperServiceStatus status() const override { return current; }
    void refresh() override { ++refreshes; }
    void approve() override { ++approvals; }

    // Ends a refresh with this status.
    void finishRefresh(LidHelperServiceStatus status)
    {
        const bool changed = status != current;
        current = status;
        Q_EMIT refreshed(changed);
    }

    LidHelperServiceStatus current = LidHelperServiceStatus::enabled;
    int refreshes = 0;
    int approvals = 0;
};

} // namespace stayvant
