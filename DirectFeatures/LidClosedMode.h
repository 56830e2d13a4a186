#pragma once

#include "Core/Engine/PowerSource.h"
#include "DirectFeatures/LidClosedRules.h"
#include "Platform/LidHelperClient.h"
#include "Platform/ThermalZones.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace stayvant {

class AppModel;
class UserDefaults;

// What the mode reaches. Each one left empty is the real one; `defaults` is required.
struct LidClosedServices
{
    UserDefaults *defaults = nullptr;
    std::unique_ptr<LidHelperClient> client;             // the helper on the system bus
    std::unique_ptr<LidHelperRegistration> registration; // the system bus and polkit
    std::unique_ptr<ThermalZones> thermal;               // /sys/class/thermal
    std::function<PowerSourceState()> powerSource;       // PowerSourceState::current
    std::function<bool()> confirmEnable;                 // LidClosedMode::confirmWithAlert
};

// Keeps the laptop running with its lid closed while the engine keeps it awake: while switched on
// and the engine holds, it asks the lid helper for a lease and renews it at every evaluation (each
// change of the engine's holding, and every 20 seconds); it lets the lease go when the engine stops
// holding, pauses on heat and low battery, and gives everything back at quit. Main thread only.
class LidClosedMode final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)

public:
    static constexpr std::string_view defaultsKey = "lidClosedMode";
    static constexpr std::int64_t leaseSeconds = 60;
    static constexpr std::chrono::milliseconds renewalInterval{20'000};
    static constexpr std::chrono::milliseconds releaseLimit{2'000};

    explicit LidClosedMode(LidClosedServices services, QObject *parent = nullptr);
    ~LidClosedMode() override;

    const LidClosedStatus &status() const { return m_status; }
    bool isEnabled() const { return m_isEnabled; }
    bool leaseRequested() const { return m_leaseRequested; }
    bool isRenewing() const { return m_timer.isActive(); }

    // Follows the model's holding from now on (without extending its life) and evaluates.
    void attach(AppModel &model);
    // At quit: no more evaluations; the lease given back, waiting up to releaseLimit; off the bus.
    void stop();
    // Switching on asks the user first; declined, nothing changes.
    void setEnabled(bool enabled);
    // Asks polkit's agent for an administrator's authorization.
    void approve();

    // The warning shown before switching on: true when the user chose to turn it on.
    static bool confirmWithAlert();
    // The status line of the settings.
    static std::string statusText(const LidClosedStatus &status);

Q_SIGNALS:
    void statusChanged();
    void isEnabledChanged();
    void leaseRequestedChanged();

private:
    void evaluate();
    void renew();
    void disable();
    void acquire(bool retry);
    void release();
    void acquireAnswered(const LidHelperReply &reply, bool retry);
    void releaseAnswered(const LidHelperReply &reply);
    // An error of either call, other than an interruption.
    void failed(const LidHelperReply &reply);
    void refreshed(bool changed);
    void approvalFinished(LidHelperApproval outcome, const QString &message);
    void dropConnection();
    std::optional<LidHelper::Refusal> pauseReason() const;
    void setStatus(LidClosedStatus status);
    void setLeaseRequested(bool requested);
    void store(bool enabled);

    UserDefaults &m_defaults;
    std::unique_ptr<LidHelperClient> m_client;
    std::unique_ptr<LidHelperRegistration> m_registration;
    std::unique_ptr<ThermalZones> m_thermal;
    std::function<PowerSourceState()> m_powerSource;
    std::function<bool()> m_confirmEnable;

    LidClosedStatus m_status;
    bool m_isEnabled = false;
    bool m_leaseRequested = false;
    QPointer<AppModel> m_model;
    QMetaObject::Connection m_holding;
    QTimer m_timer;
    // The helper served a call over the connection in use: polkit's verdict holds while it lasts.
    bool m_accepted = false;
    // An AccessDenied waiting for the status it sent for.
    std::optional<QString> m_denial;
    bool m_evaluateAfterRefresh = false;
    bool m_stopped = false;
};

} // namespace stayvant
