#pragma once

#include "Core/Engine/Date.h"
#include "Core/Engine/ModelValues.h"
#include "Core/Engine/PowerAssertion.h"
#include "Core/Engine/PowerSource.h"
#include "Core/Engine/Preferences.h"
#include "Core/Engine/SessionTracker.h"
#include "Core/Engine/Signal.h"
#include "Core/Listener/LocalServer.h"
#include "Core/Listener/MCPHost.h"
#include "Core/Listener/TerminalEndpoint.h"
#include "Platform/RunningApplications.h"

#include <QObject>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace stayvant {

class EditionFeatures;
class HookQueue;
class IntegrationsModel;
class LoginItem;
class MCPEndpoint;
class PowerSupply;
class ProcessExitWatcher;
class Scheduler;
class WakeAlarm;
class WakeTimer;

// The system services the model reaches besides the ones it is built with. Each one left empty is
// the real one.
struct AppModelServices
{
    std::shared_ptr<RunningApplications> runningApplications; // /proc
    std::shared_ptr<LoginItem> loginItem;                     // the XDG autostart entry
    std::unique_ptr<WakeAlarm> wakeAlarm;                     // a CLOCK_BOOTTIME timer
    std::shared_ptr<PowerSupply> powerSupply;                 // UPower, else sysfs
    std::function<void()> presentAnotherInstanceAlert;        // AnotherInstanceAlert::present
    std::optional<std::filesystem::path> home;                // none: the real home and the agents' variables
    std::vector<std::uint16_t> portPlan;                      // empty: PortPlan::candidates
    Scheduler *scheduler = nullptr;                           // the conflict port's retries; QTimer
};

// The application's central object: settings, agent sessions, timed holds, the manual timer and the
// battery state, and the one decision whether the machine stays awake. Lives on the main thread
// until the process ends; views and the edition observe its fields.
//
// A field notifies only when assigned a different value, except: in-place changes of the tracker,
// the hold ignore set and every re-stamped session ignore mark notify every time, and so does
// `revision`, once per evaluation. Settings run their follow-up (store, re-apply) on every
// assignment, equal or not.
class AppModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isHoldingAssertion READ isHoldingAssertion NOTIFY isHoldingAssertionChanged)
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(qint64 idleTimeoutMinutes READ idleTimeoutMinutes WRITE setIdleTimeoutMinutes NOTIFY
                   idleTimeoutMinutesChanged)
    Q_PROPERTY(qint64 toolCeilingMinutes READ toolCeilingMinutes WRITE setToolCeilingMinutes NOTIFY
                   toolCeilingMinutesChanged)
    Q_PROPERTY(bool holdWhileAwaitingPermission READ holdWhileAwaitingPermission WRITE
                   setHoldWhileAwaitingPermission NOTIFY holdWhileAwaitingPermissionChanged)
    Q_PROPERTY(bool keepDisplayOn READ keepDisplayOn WRITE setKeepDisplayOn NOTIFY keepDisplayOnChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool launchAtLoginNeedsApproval READ launchAtLoginNeedsApproval NOTIFY
                   launchAtLoginNeedsApprovalChanged)
    Q_PROPERTY(bool mcpEnabled READ mcpEnabled WRITE setMcpEnabled NOTIFY mcpEnabledChanged)
    Q_PROPERTY(
        bool terminalEnabled READ terminalEnabled WRITE setTerminalEnabled NOTIFY terminalEnabledChanged)
    Q_PROPERTY(bool shellFunctionManaged READ shellFunctionManaged WRITE setShellFunctionManaged NOTIFY
                   shellFunctionManagedChanged)
    Q_PROPERTY(qint64 batteryThreshold READ batteryThreshold WRITE setBatteryThreshold NOTIFY
                   batteryThresholdChanged)
    Q_PROPERTY(bool sleepAllowedByBattery READ sleepAllowedByBattery NOTIFY sleepAllowedByBatteryChanged)

public:
    using Holds = TerminalEndpoint::Holds;
    using IgnoredSessions = std::unordered_map<SessionKey, Date>;
    using IgnoredHolds = std::set<std::string>;

    // A session ignore mark falls away this long after the session was last seen active.
    static constexpr Seconds ignoreMarkLifetime{43'200.0};
    // The wake-up runs this long after a deadline, so the deadline has passed when it evaluates.
    static constexpr Seconds wakeMargin{0.05};
    // While in a port conflict the port is tried again, first after this long, then each time after
    // twice as long, up to the longest.
    static constexpr Seconds conflictRetryFirst{5.0};
    static constexpr Seconds conflictRetryLongest{60.0};

    // Reads the settings and the login item's status; starts nothing.
    AppModel(std::shared_ptr<EditionFeatures> edition, Preferences preferences,
             std::unique_ptr<PowerAssertionControlling> power, Clock now, AppModelServices services = {},
             QObject *parent = nullptr);
    ~AppModel() override;

    // The application's version, "1.0" when the build gave none.
    static std::string appVersion();
    static std::string appVersion(std::string_view buildVersion);

    // Other running copies of this application, and whether one of them started before this one.
    std::vector<RunningApplication> otherInstances() const;
    bool olderInstanceRunning() const;

    EditionFeatures &edition() const { return *m_edition; }
    IntegrationsModel &integrations() const { return *m_integrations; }
    Preferences &preferences() { return m_preferences; }
    PowerAssertionControlling &power() const { return *m_power; }
    Date now() const { return m_now(); }

    // Observed fields.
    const SessionTracker &tracker() const { return m_tracker; }
    void setTracker(SessionTracker tracker);
    // Changes the tracker in place; its observers are told every time.
    void modifyTracker(const std::function<void(SessionTracker &)> &change);
    const ManualMode &manual() const { return m_manual; }
    void setManual(ManualMode manual);
    const ListenerStatus &listener() const { return m_listener; }
    void setListener(ListenerStatus listener);
    bool isHoldingAssertion() const { return m_isHoldingAssertion; }
    void setIsHoldingAssertion(bool holding);
    std::optional<std::uint32_t> assertionID() const { return m_assertionID; }
    qint64 revision() const { return m_revision; }
    const Holds &externalHolds() const { return m_externalHolds; }
    void setExternalHolds(Holds holds);
    const IgnoredSessions &ignoredSessions() const { return m_ignoredSessions; }
    void setIgnoredSessions(IgnoredSessions ignored);
    const IgnoredHolds &ignoredHolds() const { return m_ignoredHolds; }
    void setIgnoredHolds(IgnoredHolds ignored);
    std::optional<Date> terminalLastSignal() const { return m_terminalLastSignal; }
    void setTerminalLastSignal(std::optional<Date> date);
    std::optional<std::uint16_t> terminalPort() const { return m_terminalPort; }
    void setTerminalPort(std::optional<std::uint16_t> port);
    bool shellFunctionManaged() const { return m_shellFunctionManaged; }
    void setShellFunctionManaged(bool managed);
    const PowerSourceState &powerSource() const { return m_powerSource; }
    void setPowerSource(PowerSourceState state);
    bool sleepAllowedByBattery() const { return m_sleepAllowedByBattery; }

    // Settings: every assignment stores the value and re-applies it.
    qint64 idleTimeoutMinutes() const { return m_idleTimeoutMinutes; }
    void setIdleTimeoutMinutes(qint64 minutes);
    qint64 toolCeilingMinutes() const { return m_toolCeilingMinutes; }
    void setToolCeilingMinutes(qint64 minutes);
    bool holdWhileAwaitingPermission() const { return m_holdWhileAwaitingPermission; }
    void setHoldWhileAwaitingPermission(bool hold);
    bool keepDisplayOn() const { return m_keepDisplayOn; }
    void setKeepDisplayOn(bool keepOn);
    bool mcpEnabled() const { return m_mcpEnabled; }
    void setMcpEnabled(bool enabled);
    bool terminalEnabled() const { return m_terminalEnabled; }
    void setTerminalEnabled(bool enabled);
    BatteryPolicy batteryPolicy() const { return m_batteryPolicy; }
    void setBatteryPolicy(BatteryPolicy policy);
    qint64 batteryThreshold() const { return m_batteryThreshold; }
    void setBatteryThreshold(qint64 percent);

    // The login item.
    bool launchAtLogin() const { return m_launchAtLogin; }
    bool launchAtLoginNeedsApproval() const { return m_launchAtLoginNeedsApproval; }
    // Registers or unregisters the login item (a failure is not reported), then refreshes.
    void setLaunchAtLogin(bool launch);
    void refreshLaunchAtLogin();
    // Does nothing on Linux: an autostart entry needs no approval, so there is no pane to open.
    void openLoginItemsSettings();

    // The edition's shell-function installer wrote the function for this port.
    void shellFunctionRewritten(std::uint16_t port);

    // The keep-awake decision: expire, tidy, decide, hold or release, and arm the next wake-up.
    void reevaluate();

    // Start-up and shutdown: the integrations, the battery monitor, the other-copy guard and the
    // listener; at termination the listener stops and the assertion is released. After shutdown no
    // evaluation runs any more, so nothing can take the assertion again.
    void start();
    void shutdown();

    // The listener. `port` is the port while listening, none in every other state.
    std::optional<std::uint16_t> port() const { return m_listener.listeningPort(); }
    void startListener(std::uint16_t port);
    // Applies one report of the current server.
    void listenerStateChanged(const LocalServer::State &state);
    // The user's answer to a port conflict; does nothing in any other state.
    void moveToAnotherPort();

    // Runs on the listener's thread and answers exactly once. Hook events are answered 204 before the
    // model sees them, and reach it through `hooks` (503 when it is full); MCP and terminal requests
    // are answered after the main thread handled them (404 when the model is gone).
    static void route(const QPointer<AppModel> &model, const std::shared_ptr<HookQueue> &hooks,
                      std::uint16_t port, HTTPRequest request, const Responder &respond);
    // Schedules the main thread's turn at the queued hooks.
    static void wakeMainThread(const QPointer<AppModel> &model);
    // Where every signal enters: tracker, last-signal stamp of the agent heard from, evaluation.
    void receive(const Signal &signal, std::optional<Agent> heardFrom);
    HTTPStatus handleTerminal(const TerminalRequest &request, std::uint16_t port);

    // The Verification tab's test session.
    static constexpr std::string_view verificationSession = "verification";
    void sendTestSignal();
    void sendTestStop();
    void sendVerificationSignal(SignalKind kind);
    bool testSessionActive() const;
    std::vector<ActiveSession> activeSessions() const;
    // Active sessions at the instant that are not ignored, oldest first.
    std::vector<ActiveSession> watchedSessions(Date at) const;
    // Holds that are not ignored, in the map's order.
    std::vector<ExternalHold> watchedHolds() const;
    bool isAgentWorking() const;
    bool isManualActive() const;
    bool isAwakeWanted() const;

    // Ignore lists.
    bool isIgnored(const SessionKey &key) const;
    bool isIgnored(std::string_view holdKey) const;
    void setIgnored(bool ignored, const SessionKey &key);
    void setIgnored(bool ignored, std::string_view holdKey);

    // Holds of the edition, which never run out by time.
    void setEditionHold(std::string_view id, std::string name, std::string detail, std::string symbol,
                        std::string reason, Date since);
    void removeEditionHold(std::string_view id);

    // The manual timer: for a number of minutes, or with none until turned off.
    void keepAwake(std::optional<std::int64_t> minutes);
    // Until a moment later than now; otherwise nothing happens.
    void keepAwake(Date until);
    void stopManual();

    // The MCP host: holds keyed by the client's session id.
    Date keepAwake(const MCPClient &client, int minutes, const std::optional<std::string> &reason);
    void allowSleep(const MCPClient &client);
    bool isHolding(const MCPClient &client) const;
    nlohmann::json status(const MCPClient &client) const;
    bool isMCPEnabled() const { return m_mcpEnabled; }
    // The MCP endpoint, made on first use.
    MCPEndpoint &mcp();

Q_SIGNALS:
    void trackerChanged();
    void manualChanged();
    void listenerChanged();
    void isHoldingAssertionChanged();
    void assertionIDChanged();
    void revisionChanged();
    void idleTimeoutMinutesChanged();
    void toolCeilingMinutesChanged();
    void holdWhileAwaitingPermissionChanged();
    void keepDisplayOnChanged();
    void launchAtLoginChanged();
    void launchAtLoginNeedsApprovalChanged();
    void externalHoldsChanged();
    void ignoredSessionsChanged();
    void ignoredHoldsChanged();
    void mcpEnabledChanged();
    void terminalEnabledChanged();
    void terminalLastSignalChanged();
    void terminalPortChanged();
    void shellFunctionManagedChanged();
    void batteryPolicyChanged();
    void batteryThresholdChanged();
    void powerSourceChanged();
    void sleepAllowedByBatteryChanged();

private:
    class Host;

    // Stores the value and notifies when it differs; answers whether it did.
    template<typename T>
    bool assign(T &field, T value, void (AppModel::*changed)());
    void reapplyTrackerSettings();
    void stampHeardFrom(Agent agent, Date t);
    // One turn of the main thread for the hook events queued by the listener: each applied as
    // `receive` does, in order, then one evaluation for them all. A turn yields to the event loop
    // after a few milliseconds and continues in the next one.
    void receiveQueuedHooks();
    void removeHolds(const std::function<bool(const ExternalHold &)> &matching);
    void scheduleWake(Date t);
    void copyHeldAssertion();
    std::uint16_t firstPort() const;
    void moveOnThroughPlan();
    // Tries the conflict port again later; `fresh`: the conflict has just begun.
    void scheduleConflictRetry(bool fresh);
    void retryConflictPort();
    void standDownForOlderInstance();
    // Watches the other copies and answers whether one of them is older.
    bool watchOtherInstances();
    void otherInstanceEnded();
    bool isManualActive(Date at) const;

    // Declared before the objects that keep references to them.
    std::shared_ptr<EditionFeatures> m_edition;
    Preferences m_preferences;
    std::unique_ptr<PowerAssertionControlling> m_power;
    Clock m_now;
    std::shared_ptr<RunningApplications> m_runningApplications;
    std::shared_ptr<LoginItem> m_loginItem;
    std::shared_ptr<PowerSupply> m_powerSupply;
    std::function<void()> m_presentAnotherInstanceAlert;
    std::unique_ptr<IntegrationsModel> m_integrations;

    SessionTracker m_tracker;
    ManualMode m_manual;
    ListenerStatus m_listener;
    bool m_isHoldingAssertion = false;
    std::optional<std::uint32_t> m_assertionID;
    qint64 m_revision = 0;
    qint64 m_idleTimeoutMinutes = 0;
    qint64 m_toolCeilingMinutes = 0;
    bool m_holdWhileAwaitingPermission = false;
    bool m_keepDisplayOn = false;
    bool m_launchAtLogin = false;
    bool m_launchAtLoginNeedsApproval = false;
    Holds m_externalHolds;
    IgnoredSessions m_ignoredSessions;
    IgnoredHolds m_ignoredHolds;
    bool m_mcpEnabled = true;
    bool m_terminalEnabled = false;
    std::optional<Date> m_terminalLastSignal;
    std::optional<std::uint16_t> m_terminalPort;
    bool m_shellFunctionManaged = false;
    BatteryPolicy m_batteryPolicy = BatteryPolicy::sleepWhenLow;
    qint64 m_batteryThreshold = 0;
    PowerSourceState m_powerSource = PowerSourceState::adapter;
    bool m_sleepAllowedByBattery = false;

    // The endpoint reaches the model through a host it holds weakly; both live as long as the model.
    std::shared_ptr<Host> m_mcpHost;
    std::unique_ptr<MCPEndpoint> m_mcp;

    // Listener, battery monitor and other-copy guard: set up when the model starts.
    std::unique_ptr<PowerSourceMonitor> m_powerMonitor;
    std::unique_ptr<LocalServer> m_server;
    std::unique_ptr<WakeTimer> m_wakeTask;
    std::optional<Date> m_wakeDeadline; // the deadline the pending wake-up serves
    // Hook events from the listener; shared with its thread.
    std::shared_ptr<HookQueue> m_hooks;
    std::size_t m_hooksSinceQueueEmpty = 0;
    std::set<std::uint16_t> m_portCandidatesTried;
    bool m_warnedAboutOtherInstance = false;
    std::vector<std::uint16_t> m_portPlan;
    // Tells the current server's reports from those of servers already replaced.
    std::uint64_t m_serverGeneration = 0;
    Scheduler &m_scheduler;
    // The pending retry of the conflict port goes with it; none outside a conflict.
    std::unique_ptr<QObject> m_conflictRetry;
    Seconds m_conflictRetryDelay = conflictRetryFirst;
    std::unique_ptr<ProcessExitWatcher> m_otherInstanceWatcher;
    bool m_shutDown = false;
};

} // namespace stayvant
