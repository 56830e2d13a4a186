/*
 * Decides whether the computer is kept awake and runs the local listener whose requests feed that
 * decision. Hooks, terminal requests, MCP calls, the manual timer, settings and power changes
 * update the tracker or the holds, then reach reevaluate(), which drops what has ended, takes or
 * releases the power assertion and arms a timer for the next deadline. Hooks pass through a shared
 * queue and are applied in batches on the main thread. The listener has its own state machine that
 * walks a port plan, waits for older copies and retries conflicts. After shutdown() reevaluate()
 * does nothing, so the assertion stays released.
 */
#include "Core/App/AppModel.h"

#include "Core/App/AnotherInstanceAlert.h"
#include "Core/App/AssertionReason.h"
#include "Core/App/EditionFeatures.h"
#include "Core/Listener/RequestRouter.h"
#include "Core/App/StampingRule.h"
#include "Core/App/WakeTimer.h"
#include "Core/Integrations/ConfigFile.h"
#include "Core/Integrations/FolderAccess.h"
#include "Core/Integrations/IntegrationsModel.h"
#include "Core/Listener/HookQueue.h"
#include "Core/Listener/InternetDateTime.h"
#include "Core/Listener/LocalServer.h"
#include "Core/Listener/MCPEndpoint.h"
#include "Core/Texts/LocalizedText.h"
#include "Platform/LoginItem.h"
#include "Platform/PowerSupply.h"
#include "Platform/ProcessExitWatcher.h"
#include "Platform/Scheduler.h"
#include "Platform/WakeAlarm.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <utility>

#include <malloc.h>

namespace stayvant {

namespace {

// How long one turn of hook intake may apply signals before it yields to the event loop, so a
// termination request or a wake-up waits no longer than this behind a backlog.
constexpr std::chrono::milliseconds intakeSlice{10};
// After a backlog at least this large has been worked off, the freed memory goes back to the system.
constexpr std::size_t trimAfterHooks = 4'096;

} // namespace

// What the MCP endpoint holds (weakly) in place of the model.
class AppModel::Host final : public MCPHost
{
public:
    // Runs while the model is still being constructed, so it may only store the reference and must
    // not call into the model.
    explicit Host(AppModel &model)
        : m_model(model)
    {
    }

    Date keepAwake(const MCPClient &client, int minutes, const std::optional<std::string> &reason) override
    {
        return m_model.keepAwake(client, minutes, reason);
    }
    void allowSleep(const MCPClient &client) override { m_model.allowSleep(client); }
    bool isHolding(const MCPClient &client) const override { return m_model.isHolding(client); }
    nlohmann::json status(const MCPClient &client) const override { return m_model.status(client); }
    bool isMCPEnabled() const override { return m_model.isMCPEnabled(); }

private:
    AppModel &m_model;
};

// Missing services are replaced by the system's own: process list, login item, alert, wake alarm,
// port plan and scheduler. C++ initialises members in the order of their declaration, not of this
// list, so m_preferences must stay declared before m_tracker, which reads its settings from it.
AppModel::AppModel(std::shared_ptr<EditionFeatures> edition, Preferences preferences,
                   std::unique_ptr<PowerAssertionControlling> power, Clock now, AppModelServices services,
                   QObject *parent)
    : QObject(parent)
    , m_edition(std::move(edition))
    , m_preferences(std::move(preferences))
    , m_power(std::move(power))
    , m_now(std::move(now))
    , m_runningApplications(services.runningApplications ? std::move(services.runningApplications)
                                                         : std::make_shared<ProcRunningApplications>())
    , m_loginItem(services.loginItem ? std::move(services.loginItem) : std::make_shared<AutostartLoginItem>())
    , m_powerSupply(std::move(services.powerSupply))
    , m_presentAnotherInstanceAlert(services.presentAnotherInstanceAlert
                                        ? std::move(services.presentAnotherInstanceAlert)
                                        : std::function<void()>([] { AnotherInstanceAlert::present(); }))
    , m_tracker(m_preferences.trackerSettings())
    , m_mcpHost(std::make_shared<Host>(*this))
    , m_wakeTask(std::make_unique<WakeTimer>(services.wakeAlarm ? std::move(services.wakeAlarm)
                                                                : std::make_unique<BootTimeWakeAlarm>()))
    , m_hooks(std::make_shared<HookQueue>())
    , m_portPlan(services.portPlan.empty()
                     ? std::vector<std::uint16_t>(PortPlan::candidates.begin(), PortPlan::candidates.end())
                     : std::move(services.portPlan))
    , m_scheduler(services.scheduler ? *services.scheduler : Scheduler::system())
{
    // Assigned directly rather than through the setters: nothing can be connected yet, and the
    // setters would write the values back to the preferences and evaluate before the model is
    // complete.
    m_idleTimeoutMinutes = m_preferences.idleTimeoutMinutes();
    m_toolCeilingMinutes = m_preferences.toolCeilingMinutes();
    m_holdWhileAwaitingPermission = m_preferences.holdWhileAwaitingPermission();
    m_keepDisplayOn = m_preferences.keepDisplayOn();
    const LoginItem::Status loginStatus = m_loginItem->status();
    m_launchAtLogin = loginStatus == LoginItem::Status::enabled;
    m_launchAtLoginNeedsApproval = loginStatus == LoginItem::Status::requiresApproval;
    m_mcpEnabled = m_preferences.mcpEnabled();
    m_terminalEnabled = m_preferences.terminalEnabled();
    m_terminalLastSignal = m_preferences.terminalLastSignal();
    m_terminalPort = m_preferences.terminalPort();
    m_batteryPolicy = m_preferences.batteryPolicy();
    m_batteryThreshold = m_preferences.batteryThreshold();

    // A lost assertion is only shown; the next evaluation that wants one asks again.
    m_power->setLostHandler([this] { copyHeldAssertion(); });

    // A given home is a test's: its agents keep their usual folders, whatever this process's variables say.
    AgentFolders folders = services.home ? AgentFolders(std::move(*services.home)) : AgentFolders::forProcess();
    m_integrations =
        std::make_unique<IntegrationsModel>(m_edition->makeFolderAccess(), m_preferences, std::move(folders));
}

AppModel::~AppModel() = default;

std::string AppModel::appVersion()
{
#ifdef STAYVANT_VERSION
    return appVersion(STAYVANT_VERSION);
#else
    return appVersion({});
#endif
}

std::string AppModel::appVersion(std::string_view buildVersion)
{
    return buildVersion.empty() ? std::string("1.0") : std::string(buildVersion);
}

// The member has the same name as the free function, so the call needs the namespace; unqualified
// it would find the member. The same holds for the other instance checks below.
std::vector<RunningApplication> AppModel::otherInstances() const
{
    return stayvant::otherInstances(m_runningApplications->running(), m_runningApplications->current());
}

bool AppModel::olderInstanceRunning() const
{
    return stayvant::olderInstanceRunning(otherInstances(), m_runningApplications->current());
}

// Stores the value and emits the signal only when it differs from the current one, and tells the
// caller which happened. The field is already updated when observers run, so they can read it back
// from the model.
template<typename T>
bool AppModel::assign(T &field, T value, void (AppModel::*changed)())
{
    if (field == value)
        return false;
    field = std::move(value);
    Q_EMIT(this->*changed)();
    return true;
}

// Observed fields.

void AppModel::setTracker(SessionTracker tracker)
{
    assign(m_tracker, std::move(tracker), &AppModel::trackerChanged);
}

// Changes the tracker in place, which avoids copying the sessions for each signal. There is no old
// value left to compare with, so trackerChanged is emitted even when the change had no effect.
void AppModel::modifyTracker(const std::function<void(SessionTracker &)> &change)
{
    change(m_tracker);
    Q_EMIT trackerChanged();
}

void AppModel::setManual(ManualMode manual)
{
    assign(m_manual, std::move(manual), &AppModel::manualChanged);
}

void AppModel::setListener(ListenerStatus listener)
{
    // Out of a conflict nothing is retried; in a conflict or after a failure no port of ours is
    // listened on, so no hook can count as reaching us.
    const bool conflict = std::holds_alternative<ListenerStatus::PortConflict>(listener.value);
    // Destroying the context object is what calls off a scheduled retry. A report that the port is
    // still in use keeps the state a conflict, so the retry survives here and is replaced by the
    // next one.
    if (!conflict)
        m_conflictRetry.reset();
    // Before the listener's observers are told, so they find the statuses that go with it.
    m_integrations->setListenerDown(conflict || std::holds_alternative<ListenerStatus::Failed>(listener.value));
    assign(m_listener, std::move(listener), &AppModel::listenerChanged);
}

void AppModel::setIsHoldingAssertion(bool holding)
{
    assign(m_isHoldingAssertion, holding, &AppModel::isHoldingAssertionChanged);
}

// Reads the state back from the power object instead of assuming that a request worked. A refused
// or lost assertion therefore shows as not held, and the ID and the flag come from the same
// reading.
void AppModel::copyHeldAssertion()
{
    const std::optional<std::uint32_t> held = m_power->heldAssertionID();
    assign(m_isHoldingAssertion, held.has_value(), &AppModel::isHoldingAssertionChanged);
    assign(m_assertionID, held, &AppModel::assertionIDChanged);
}

void AppModel::setExternalHolds(Holds holds)
{
    assign(m_externalHolds, std::move(holds), &AppModel::externalHoldsChanged);
}

void AppModel::setIgnoredSessions(IgnoredSessions ignored)
{
    assign(m_ignoredSessions, std::move(ignored), &AppModel::ignoredSessionsChanged);
}

void AppModel::setIgnoredHolds(IgnoredHolds ignored)
{
    assign(m_ignoredHolds, std::move(ignored), &AppModel::ignoredHoldsChanged);
}

void AppModel::setTerminalLastSignal(std::optional<Date> date)
{
    assign(m_terminalLastSignal, date, &AppModel::terminalLastSignalChanged);
}

void AppModel::setTerminalPort(std::optional<std::uint16_t> port)
{
    assign(m_terminalPort, port, &AppModel::terminalPortChanged);
}

void AppModel::setShellFunctionManaged(bool managed)
{
    assign(m_shellFunctionManaged, managed, &AppModel::shellFunctionManagedChanged);
}

void AppModel::setPowerSource(PowerSourceState state)
{
    assign(m_powerSource, state, &AppModel::powerSourceChanged);
}

// Settings.

void AppModel::reapplyTrackerSettings()
{
    const TrackerSettings settings = m_preferences.trackerSettings();
    modifyTracker([&](SessionTracker &tracker) { tracker.setSettings(settings); });
}

// The order matters: the preference is written first, reapplyTrackerSettings() then hands it to
// the tracker, and only then does reevaluate() prune. A shorter timeout can thus end a session at
// once instead of at the old deadline.
void AppModel::setIdleTimeoutMinutes(qint64 minutes)
{
    assign(m_idleTimeoutMinutes, minutes, &AppModel::idleTimeoutMinutesChanged);
    m_preferences.setIdleTimeoutMinutes(minutes);
    reapplyTrackerSettings();
    reevaluate();
}

void AppModel::setToolCeilingMinutes(qint64 minutes)
{
    assign(m_toolCeilingMinutes, minutes, &AppModel::toolCeilingMinutesChanged);
    m_preferences.setToolCeilingMinutes(minutes);
    reapplyTrackerSettings();
    reevaluate();
}

void AppModel::setHoldWhileAwaitingPermission(bool hold)
{
    assign(m_holdWhileAwaitingPermission, hold, &AppModel::holdWhileAwaitingPermissionChanged);
    m_preferences.setHoldWhileAwaitingPermission(hold);
    reapplyTrackerSettings();
    reevaluate();
}

// The tracker does not depend on this setting. The evaluation passes it to the power object's
// hold(), so an assertion already held is asked for again with the new choice.
void AppModel::setKeepDisplayOn(bool keepOn)
{
    assign(m_keepDisplayOn, keepOn, &AppModel::keepDisplayOnChanged);
    m_preferences.setKeepDisplayOn(keepOn);
    reevaluate();
}

void AppModel::setMcpEnabled(bool enabled)
{
    assign(m_mcpEnabled, enabled, &AppModel::mcpEnabledChanged);
    m_preferences.setMcpEnabled(enabled);
    // Switching on adds no hold, so there is nothing to decide again. Switching off removes the
    // holds that came this way, since their clients can no longer be counted on to end them.
    if (enabled)
        return;
    removeHolds(
        [](const ExternalHold &hold) { return std::holds_alternative<ExternalHold::MCP>(hold.origin); });
    reevaluate();
}

void AppModel::setTerminalEnabled(bool enabled)
{
    assign(m_terminalEnabled, enabled, &AppModel::terminalEnabledChanged);
    m_preferences.setTerminalEnabled(enabled);
    if (enabled)
        return;
    removeHolds(
        [](const ExternalHold &hold) { return std::holds_alternative<ExternalHold::Terminal>(hold.origin); });
    reevaluate();
}

void AppModel::setBatteryPolicy(BatteryPolicy policy)
{
    assign(m_batteryPolicy, policy, &AppModel::batteryPolicyChanged);
    m_preferences.setBatteryPolicy(policy);
    reevaluate();
}

void AppModel::setBatteryThreshold(qint64 percent)
{
    assign(m_batteryThreshold, percent, &AppModel::batteryThresholdChanged);
    m_preferences.setBatteryThreshold(percent);
    reevaluate();
}

void AppModel::removeHolds(const std::function<bool(const ExternalHold &)> &matching)
{
    // Works on a copy so that setExternalHolds() can compare old and new; when nothing matched, no
    // signal is emitted.
    Holds kept = m_externalHolds;
    std::erase_if(kept, [&](const auto &entry) { return matching(entry.second); });
    setExternalHolds(std::move(kept));
}

// Login item.

void AppModel::setLaunchAtLogin(bool launch)
{
    if (launch)
        m_loginItem->registerItem();
    else
        m_loginItem->unregisterItem();
    // The status is read again rather than taken from the argument, because registering may fail
    // or leave the item waiting for approval. The fields then show what the system reports, not
    // what was asked for.
    refreshLaunchAtLogin();
}

void AppModel::refreshLaunchAtLogin()
{
    const LoginItem::Status status = m_loginItem->status();
    assign(m_launchAtLogin, status == LoginItem::Status::enabled, &AppModel::launchAtLoginChanged);
    assign(m_launchAtLoginNeedsApproval, status == LoginItem::Status::requiresApproval,
           &AppModel::launchAtLoginNeedsApprovalChanged);
}

void AppModel::openLoginItemsSettings() {}

// The field and the stored value change together. listenerStateChanged() compares the field with a
// busy port to decide whether the terminal function depends on it.
void AppModel::shellFunctionRewritten(std::uint16_t port)
{
    setTerminalPort(port);
    m_preferences.setTerminalPort(port);
}

// Start-up and shutdown.

void AppModel::start()
{
    m_integrations->start();

    const QPointer<AppModel> weak(this);
    // The monitor's callback may outlive the model, hence the weak pointer. The source is stored
    // before the evaluation because the battery policy reads it there.
    auto powerChanged = [weak](const PowerSourceState &state) {
        if (!weak)
            return;
        weak->setPowerSource(state);
        weak->reevaluate();
    };
    m_powerMonitor = m_powerSupply
                         ? std::make_unique<PowerSourceMonitor>(m_powerSupply, std::move(powerChanged))
                         : std::make_unique<PowerSourceMonitor>(std::move(powerChanged));
    // The first state is fetched before the listener starts, so the first request is already
    // judged against the real power source.
    setPowerSource(m_powerMonitor->state());

    // Stands in for being told of every program that quits: each other copy is watched by its pidfd,
    // and the copies are looked at again whenever one ends.
    m_otherInstanceWatcher = std::make_unique<ProcessExitWatcher>();
    connect(m_otherInstanceWatcher.get(), &ProcessExitWatcher::processExited, this,
            [this] { otherInstanceEnded(); });
    // The watcher has to exist and be connected by now, or a copy ending right after this check
    // would go unnoticed and this one would wait for ever.
    if (watchOtherInstances())
        standDownForOlderInstance();
    else
        startListener(firstPort());
    // No evaluation: nothing can ask to stay awake yet.
}

void AppModel::shutdown()
{
    // Set first, so that anything triggered by the steps below, or already queued behind them,
    // finds reevaluate(), the retry and the hook intake closed and cannot take the assertion
    // again.
    m_shutDown = true;
    m_conflictRetry.reset();
    if (m_server)
        m_server->stop();
    m_hooks->clear();
    m_power->release();
    setIsHoldingAssertion(false);
}

// Installed hooks come first because they call a fixed port and would miss a listener elsewhere.
// Next is the port that last worked, then the head of the plan, which the constructor fills with
// the standard candidates when the given plan is empty.
std::uint16_t AppModel::firstPort() const
{
    if (const auto installed = m_integrations->installedPort())
        return *installed;
    if (const auto remembered = m_preferences.port())
        return *remembered;
    return m_portPlan.front();
}

// Looks for other copies, puts a watch on each and reports whether one of those watched is older
// than this copy. Without a watcher, every copy found counts.
bool AppModel::watchOtherInstances()
{
    // What is waited for is what decides: a copy that ends is then always reported.
    const std::vector<RunningApplication> others =
        stayvant::watchOtherInstances(*m_runningApplications, [this](pid_t pid) {
            return !m_otherInstanceWatcher || m_otherInstanceWatcher->watch(pid);
        });
    return stayvant::olderInstanceRunning(others, m_runningApplications->current());
}

void AppModel::otherInstanceEnded()
{
    // Copies started since are watched too.
    const bool olderRunning = watchOtherInstances();
    if (m_shutDown || !std::holds_alternative<ListenerStatus::AnotherInstanceRunning>(m_listener.value))
        return;
    // Only the oldest idle copy takes over; a younger one keeps waiting for it to quit.
    if (olderRunning)
        return;
    // Ports tried before standing down may be free now that the other copy is gone, so the whole
    // plan is open again.
    m_portCandidatesTried.clear();
    startListener(firstPort());
}

void AppModel::standDownForOlderInstance()
{
    setListener(ListenerStatus::anotherInstanceRunning());
    // The alert is shown once per run, even if this copy stands down again later, for instance
    // when a port turns out to be busy.
    if (m_warnedAboutOtherInstance)
        return;
    m_warnedAboutOtherInstance = true;
    // After start-up and the application's launch step have run.
    QMetaObject::invokeMethod(
        this, [this] { m_presentAnotherInstanceAlert(); }, Qt::QueuedConnection);
}

// The listener.

void AppModel::startListener(std::uint16_t port)
{
    m_portCandidatesTried.insert(port);
    setListener(ListenerStatus::starting());

    const QPointer<AppModel> weak(this);
    // The handler captures the queue itself and only a weak pointer to the model, so a request
    // arriving while the model is being destroyed still has valid objects to work with.
    auto server =
        std::make_unique<LocalServer>([weak, hooks = m_hooks, port](HTTPRequest request, Responder respond) {
            route(weak, hooks, port, std::move(request), respond);
        });
    // State reports are queued and can arrive after their server was replaced. Each connection
    // remembers its number, so a late "port in use" from server 1 is ignored once server 2 has
    // started and cannot push the plan one port further.
    const std::uint64_t generation = ++m_serverGeneration;
    connect(
        server.get(), &LocalServer::stateChanged, this,
        [this, generation](const LocalServer::State &state) {
            if (generation == m_serverGeneration)
                listenerStateChanged(state);
        },
        Qt::QueuedConnection);

    if (m_server)
        m_server->stop();
    m_server = std::move(server);
    m_server->start(port);
}

// Turns the server's report into the listener status and picks the next step. A busy port is
// judged in order: an older copy means waiting, installed hooks or the terminal function on that
// port mean a conflict to be retried, and otherwise the next port in the plan is tried.
void AppModel::listenerStateChanged(const LocalServer::State &state)
{
    if (const auto *listening = std::get_if<LocalServer::State::Listening>(&state.value)) {
        setListener(ListenerStatus::listening(listening->port));
        // The next start tries it when no hooks are installed.
        m_preferences.setPort(listening->port);
        m_integrations->setPort(listening->port);
    } else if (const auto *inUse = std::get_if<LocalServer::State::PortInUse>(&state.value)) {
        const std::uint16_t port = inUse->port;
        // In a conflict the only server at work is the retry's.
        const bool retried = std::holds_alternative<ListenerStatus::PortConflict>(m_listener.value);
        // Only an older copy is a reason to stand down: a younger one waits for this one.
        if (watchOtherInstances())
            standDownForOlderInstance();
        else if (m_integrations->installedPort() == port)
            setListener(ListenerStatus::portConflict(port, true));
        else if (m_terminalEnabled && m_terminalPort == port)
            setListener(ListenerStatus::portConflict(port, false));
        else
            moveOnThroughPlan();
        // The status is checked afresh because the branches above may have stood down, started
        // another server or failed. Only a conflict that still stands gets a retry.
        if (std::holds_alternative<ListenerStatus::PortConflict>(m_listener.value))
            scheduleConflictRetry(!retried);
    } else if (const auto *failed = std::get_if<LocalServer::State::Failed>(&state.value)) {
        setListener(ListenerStatus::failed(failed->message));
    }
}

void AppModel::moveToAnotherPort()
{
    if (!std::holds_alternative<ListenerStatus::PortConflict>(m_listener.value))
        return;
    // The installed hooks follow as soon as the listener listens elsewhere.
    m_integrations->setPendingPortMove(true);
    moveOnThroughPlan();
}

// Each failed retry doubles the next wait: first, then 2 × first, then 4 × first, up to
// conflictRetryLongest. A fresh conflict starts over at the first delay.
void AppModel::scheduleConflictRetry(bool fresh)
{
    if (m_shutDown)
        return;
    if (fresh)
        m_conflictRetryDelay = conflictRetryFirst;
    const Seconds delay = m_conflictRetryDelay;
    m_conflictRetryDelay = std::min(delay * 2.0, conflictRetryLongest);
    // The new object replaces the previous one, so at most one retry is pending. It is the context
    // of the scheduled call, and setListener() drops it when the conflict is over.
    m_conflictRetry = std::make_unique<QObject>();
    m_scheduler.after(delay, m_conflictRetry.get(), [this] { retryConflictPort(); });
}

void AppModel::retryConflictPort()
{
    const auto *conflict = std::get_if<ListenerStatus::PortConflict>(&m_listener.value);
    if (m_shutDown || !conflict || !m_server)
        return;
    // The conflict stays shown while the port is tried: the server's report decides, as at start.
    m_server->start(conflict->port);
}

// Takes the first port in plan order that has not been tried. With a plan of A, B, C and A and B
// already tried, it starts C; when C is busy too, nothing is left and the listener fails.
void AppModel::moveOnThroughPlan()
{
    for (const std::uint16_t candidate : m_portPlan) {
        if (!m_portCandidatesTried.contains(candidate)) {
            startListener(candidate);
            return;
        }
    }
    setListener(ListenerStatus::failed(localized("listener.noFreePort")));
}

// Requests and signals.

void AppModel::wakeMainThread(const QPointer<AppModel> &model)
{
    const auto scheduleTurn = [](const QPointer<AppModel> &waiting) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [waiting] {
                if (waiting)
                    waiting->receiveQueuedHooks();
            },
            Qt::QueuedConnection);
    };
    // On the listener's thread, the hooks read in one pass of its loop wake the main thread once,
    // as the listener goes back to waiting: under load a turn then takes many hooks and the model
    // evaluates once for them, and the listener wakes the main thread once a pass, not once a hook.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    // Without a dispatcher there is no moment before blocking to wait for, and on the main thread
    // there is no hand-over between threads to save, so the turn is posted at once.
    if (!dispatcher || QThread::currentThread() == QCoreApplication::instance()->thread()) {
        scheduleTurn(model);
        return;
    }
    // One list for each thread, so it needs no lock: the hook handler fills it and the dispatcher
    // of the same thread empties it.
    thread_local std::vector<QPointer<AppModel>> waiting;
    thread_local QAbstractEventDispatcher *watched = nullptr;
    // Connects once per dispatcher. Connecting on each call would pile up connections, all of them
    // run at every pass of the loop.
    if (watched != dispatcher) {
        watched = dispatcher;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [scheduleTurn] {
            for (const QPointer<AppModel> &waitingModel : std::exchange(waiting, {}))
                scheduleTurn(waitingModel);
        });
    }
    waiting.push_back(model);
}

// Sorts a request to its destination and may run on the listener's thread, so it passes the model
// pointer along without using it; only the tasks posted to the main thread look inside. MCP and
// terminal requests are answered from there, after the work is done. Hooks are answered here,
// before they have been applied.
void AppModel::route(const QPointer<AppModel> &model, const std::shared_ptr<HookQueue> &hooks,
                     std::uint16_t port, HTTPRequest request, const Responder &respond)
{
    using namespace RequestRouter;
    // Tasks for the main thread go through the application object: a task must still answer when
    // the model is gone.
    QObject *mainThread = QCoreApplication::instance();
    const auto empty = [](HTTPStatus status) { return HTTPResponse{status, {}, {}}; };

    Route destination = RequestRouter::route(request);
    if (const auto *refuse = std::get_if<Refuse>(&destination)) {
        respond(empty(refuse->status));
    } else if (std::holds_alternative<ToMCP>(destination)) {
        QMetaObject::invokeMethod(
            mainThread,
            [model, request = std::move(request), respond, empty] {
                respond(model ? model->mcp().handle(request) : empty(HTTPStatus::notFound));
            },
            Qt::QueuedConnection);
    } else if (auto *terminal = std::get_if<ToTerminal>(&destination)) {
        QMetaObject::invokeMethod(
            mainThread,
            [model, port, terminal = std::move(terminal->request), respond, empty] {
                respond(empty(model ? model->handleTerminal(terminal, port) : HTTPStatus::notFound));
            },
            Qt::QueuedConnection);
    } else if (auto *hook = std::get_if<ToHook>(&destination)) {
        // Only wakeMain asks for a turn. With queued, a turn is already on its way and will take
        // this hook as well.
        switch (hooks->add(std::move(*hook))) {
        case HookQueue::Added::full:
            // The main thread is far behind: the hook is dropped rather than memory growing without
            // bound. Hook commands ignore the status, so the agent is not disturbed.
            respond(HTTPResponse{HTTPStatus::serviceUnavailable, {{"Retry-After", "1"}}, {}});
            return;
        case HookQueue::Added::wakeMain:
            wakeMainThread(model);
            break;
        case HookQueue::Added::queued:
            break;
        }
        // Hook commands wait a second at most: the answer never waits for the main thread.
        respond(empty(HTTPStatus::noContent));
    }
}

// Applies one signal at once, outside the queue. The tracker and the stamp share one instant, and
// an empty heardFrom leaves the agents' last-signal records alone.
void AppModel::receive(const Signal &signal, std::optional<Agent> heardFrom)
{
    const Date t = m_now();
    modifyTracker([&](SessionTracker &tracker) { tracker.apply(signal, t); });
    if (heardFrom)
        stampHeardFrom(*heardFrom, t);
    reevaluate();
}

void AppModel::stampHeardFrom(Agent agent, Date t)
{
    // The rule weighs the previous signal and the installation time against the new instant, so
    // most signals in a busy stream need not write to the preferences.
    if (!StampingRule::records(m_preferences.lastSignal(agent), m_preferences.installedAt(agent), t))
        return;
    m_preferences.setLastSignal(agent, t);
    m_integrations->noteSignal(agent);
}

void AppModel::receiveQueuedHooks()
{
    // Termination discards what is still queued.
    if (m_shutDown) {
        m_hooks->clear();
        return;
    }
    using SteadyClock = std::chrono::steady_clock;
    const SteadyClock::time_point yieldAt = SteadyClock::now() + intakeSlice;
    std::deque<RequestRouter::ToHook> batch = m_hooks->takeAll();
    // The batch shares one instant, so the stamping rule can record only at an agent's first signal.
    std::vector<Agent> heardFrom;
    const Date t = m_now();
    std::size_t applied = 0;
    while (!batch.empty()) {
        // The clock is read only after 63, 127, 191 and so on hooks, which keeps its cost low. A
        // turn therefore applies at least 63 hooks, or the whole batch if smaller, even when the
        // slice is already over, so a backlog always shrinks.
        if (applied % 64 == 63 && SteadyClock::now() >= yieldAt)
            break;
        const RequestRouter::ToHook &hook = batch.front();
        // Bypasses modifyTracker() so that observers are told once after the loop instead of once
        // for each hook.
        m_tracker.apply(hook.signal, t);
        if (hook.stamp && std::find(heardFrom.begin(), heardFrom.end(), *hook.stamp) == heardFrom.end())
            heardFrom.push_back(*hook.stamp);
        batch.pop_front();
        ++applied;
    }
    if (applied > 0)
        Q_EMIT trackerChanged();
    for (const Agent agent : heardFrom)
        stampHeardFrom(agent, t);
    // What was not applied goes back to the queue, whose answer decides whether another turn is
    // needed. That turn is posted rather than called, so other events get their share in between.
    if (m_hooks->endTurn(std::move(batch)))
        QMetaObject::invokeMethod(
            this, [this] { receiveQueuedHooks(); }, Qt::QueuedConnection);
    if (applied > 0)
        reevaluate();

    // Give back what a large backlog left behind once it is worked off.
    m_hooksSinceQueueEmpty += applied;
    if (m_hooks->size() == 0) {
        if (m_hooksSinceQueueEmpty >= trimAfterHooks)
            ::malloc_trim(0);
        m_hooksSinceQueueEmpty = 0;
    }
}

HTTPStatus AppModel::handleTerminal(const TerminalRequest &request, std::uint16_t port)
{
    if (!m_terminalEnabled)
        return HTTPStatus::notFound;
    const Date t = m_now();
    // Gives either a refusal or a complete new set of holds. A refused request thus changes
    // nothing: no hold, no port, no time stamp.
    auto applied = TerminalEndpoint::apply(request, m_externalHolds, t);
    if (const auto *refused = std::get_if<HTTPStatus>(&applied))
        return *refused;
    setExternalHolds(std::move(std::get<Holds>(applied)));
    // The request proves which port the terminal function calls. It is remembered so that a later
    // start finding this port busy reports a conflict instead of quietly moving on.
    if (m_terminalPort != port) {
        setTerminalPort(port);
        m_preferences.setTerminalPort(port);
    }
    if (StampingRule::records(m_terminalLastSignal, std::nullopt, t)) {
        setTerminalLastSignal(t);
        m_preferences.setTerminalLastSignal(t);
    }
    reevaluate();
    return HTTPStatus::noContent;
}

void AppModel::sendTestSignal()
{
    sendVerificationSignal(SignalKind::promptSubmitted);
}

void AppModel::sendTestStop()
{
    sendVerificationSignal(SignalKind::turnEnded);
}

// Takes the same path as a real signal but under the verification source and a fixed session name,
// so a test stop ends the session that a test signal began. No agent is passed, so no integration
// appears to have been heard from.
void AppModel::sendVerificationSignal(SignalKind kind)
{
    receive(Signal{SignalSource::verification(), kind, std::string(verificationSession), std::nullopt},
            std::nullopt);
}

bool AppModel::testSessionActive() const
{
    return m_tracker.isActive(SessionKey{SignalSource::verification(), std::string(verificationSession)},
                              m_now());
}

std::vector<ActiveSession> AppModel::activeSessions() const
{
    return m_tracker.activeSessions(m_now());
}

// The decision.

void AppModel::reevaluate()
{
    // Once shut down, nothing may take the assertion again: the wake-up, the battery handler and
    // late requests all end here.
    if (m_shutDown)
        return;
    const Date t = m_now();

    modifyTracker([t](SessionTracker &tracker) { tracker.prune(t); });

    // An end equal to t counts as over, as in isManualActive(): a timer set until 12:00 is off at
    // exactly 12:00. The holds below follow the same rule.
    if (const auto end = m_manual.untilDate(); end && *end <= t)
        setManual(ManualMode::off());

    const auto expired = [t](const auto &entry) { return entry.second.until <= t; };
    if (std::any_of(m_externalHolds.begin(), m_externalHolds.end(), expired)) {
        std::erase_if(m_externalHolds, expired);
        Q_EMIT externalHoldsChanged();
    }

    // A mark lasts only as long as its hold, so a later hold under the same key counts again. This
    // has to come after the expired holds are removed, or their marks would stay for another
    // round.
    std::erase_if(m_ignoredHolds, [this](const std::string &key) { return !m_externalHolds.contains(key); });
    Q_EMIT ignoredHoldsChanged();

    // An active session's mark is re-stamped below, so it ages only once the session is gone. A
    // session that returns within ignoreMarkLifetime is still ignored.
    const auto stale = [t](const auto &entry) { return t - entry.second >= ignoreMarkLifetime; };
    if (std::any_of(m_ignoredSessions.begin(), m_ignoredSessions.end(), stale)) {
        std::erase_if(m_ignoredSessions, stale);
        Q_EMIT ignoredSessionsChanged();
    }

    // Every session left after pruning is active at t. An ignored one has its mark re-stamped; the
    // others are the agent work.
    std::size_t watchedSessionCount = 0;
    for (const auto &[key, state] : m_tracker.sessions()) {
        if (!(t < state.expiry(m_tracker.settings())))
            continue;
        auto mark = m_ignoredSessions.find(key);
        if (mark == m_ignoredSessions.end()) {
            ++watchedSessionCount;
            continue;
        }
        mark->second = t;
        Q_EMIT ignoredSessionsChanged();
    }

    // Points into m_externalHolds, so the holds must not change until the reason has been built
    // from these pointers.
    std::vector<const ExternalHold *> watchedHolds;
    for (const auto &[key, hold] : m_externalHolds) {
        if (!m_ignoredHolds.contains(key))
            watchedHolds.push_back(&hold);
    }

    const bool want = watchedSessionCount > 0 || !watchedHolds.empty() || isManualActive(t);
    // The setting is 64 bits wide; clamping keeps the conversion to int from turning a huge value
    // into an unrelated one.
    const int threshold = int(std::clamp<qint64>(m_batteryThreshold, INT_MIN, INT_MAX));
    const bool allowed = m_batteryPolicy.allowsHolding(m_powerSource, threshold);
    // True only when something wants the computer awake and the policy forbids it. With nothing to
    // hold for, a low battery is not reported as the cause.
    assign(m_sleepAllowedByBattery, want && !allowed, &AppModel::sleepAllowedByBatteryChanged);

    if (want && allowed)
        m_power->hold(m_keepDisplayOn, assertionReason(watchedSessionCount, watchedHolds));
    else
        m_power->release();
    copyHeldAssertion();

    // Counts evaluations, not differences, so anything that depends on the passage of time can
    // refresh even when no other field changed.
    ++m_revision;
    Q_EMIT revisionChanged();

    scheduleWake(t);
}

// Arms one timer for the earliest moment at which a session, the manual timer or a hold ends.
// Ignored holds count too, since they have to be removed when they end even though they keep
// nothing awake.
void AppModel::scheduleWake(Date t)
{
    std::optional<Date> earliest = m_tracker.nextExpiry(t);
    const auto consider = [&earliest](Date deadline) {
        if (!earliest || deadline < *earliest)
            earliest = deadline;
    };
    if (const auto end = m_manual.untilDate())
        consider(*end);
    for (const auto &[key, hold] : m_externalHolds)
        consider(hold.until);
    if (!earliest) {
        m_wakeTask->cancel();
        return;
    }
    // The pending wake-up already serves this deadline: a stream of hooks that changes nothing
    // re-arms no system timer.
    if (m_wakeTask->isPending() && m_wakeDeadline == earliest)
        return;

    m_wakeDeadline = earliest;
    // The margin puts the wake-up just after the deadline, when the comparisons in reevaluate()
    // find it over. A deadline 90 seconds away waits 90 seconds plus one margin; one already past
    // waits two margins, so the delay is never zero and evaluations cannot chase each other
    // without pause.
    const Seconds delay = std::max(*earliest - t, wakeMargin) + wakeMargin;
    m_wakeTask->schedule(delay, [this] { reevaluate(); });
}

std::vector<ActiveSession> AppModel::watchedSessions(Date at) const
{
    std::vector<ActiveSession> sessions = m_tracker.activeSessions(at);
    std::erase_if(sessions, [this](const ActiveSession &session) { return isIgnored(session.key); });
    return sessions;
}

std::vector<ExternalHold> AppModel::watchedHolds() const
{
    std::vector<ExternalHold> holds;
    for (const auto &[key, hold] : m_externalHolds) {
        if (!m_ignoredHolds.contains(key))
            holds.push_back(hold);
    }
    return holds;
}

bool AppModel::isManualActive(Date at) const
{
    if (m_manual.isIndefinitely())
        return true;
    const auto end = m_manual.untilDate();
    return end && at < *end;
}

bool AppModel::isAgentWorking() const
{
    return !watchedSessions(m_now()).empty();
}

bool AppModel::isManualActive() const
{
    return isManualActive(m_now());
}

// Leaves the battery out: it can be true while no assertion is held, which is the case that
// m_sleepAllowedByBattery reports.
bool AppModel::isAwakeWanted() const
{
    const Date t = m_now();
    return !watchedSessions(t).empty() || !watchedHolds().empty() || isManualActive(t);
}

// Ignore lists.

bool AppModel::isIgnored(const SessionKey &key) const
{
    return m_ignoredSessions.contains(key);
}

bool AppModel::isIgnored(std::string_view holdKey) const
{
    return m_ignoredHolds.contains(std::string(holdKey));
}

void AppModel::setIgnored(bool ignored, const SessionKey &key)
{
    if (ignored)
        m_ignoredSessions[key] = m_now();
    else
        m_ignoredSessions.erase(key);
    Q_EMIT ignoredSessionsChanged();
    reevaluate();
}

void AppModel::setIgnored(bool ignored, std::string_view holdKey)
{
    if (ignored)
        m_ignoredHolds.insert(std::string(holdKey));
    else
        m_ignoredHolds.erase(std::string(holdKey));
    Q_EMIT ignoredHoldsChanged();
    reevaluate();
}

// Edition holds.

void AppModel::setEditionHold(std::string_view id, std::string name, std::string detail, std::string symbol,
                              std::string reason, Date since)
{
    Holds holds = m_externalHolds;
    holds.insert_or_assign(
        HoldKey::edition(id),
        ExternalHold{ExternalHold::Edition{std::move(detail), std::move(symbol), std::move(reason)},
                     std::move(name), std::nullopt, since, distantFuture});
    setExternalHolds(std::move(holds));
    reevaluate();
}

void AppModel::removeEditionHold(std::string_view id)
{
    const bool removed = m_externalHolds.erase(HoldKey::edition(id)) > 0;
    Q_EMIT externalHoldsChanged();
    if (removed)
        reevaluate();
}

// The manual timer.

void AppModel::keepAwake(std::optional<std::int64_t> minutes)
{
    // No value means without an end. The minutes are turned into double before multiplying, so a
    // large count cannot overflow the integer; 90 becomes 5,400 seconds. Zero or a negative count
    // gives an end that the evaluation below finds already over, so the timer goes straight back
    // to off.
    setManual(minutes ? ManualMode::until(m_now() + Seconds{double(*minutes) * 60.0})
                      : ManualMode::indefinitely());
    reevaluate();
}

void AppModel::keepAwake(Date until)
{
    // A moment that is not in the future is ignored, and a manual timer already running stays as
    // it was.
    if (!(until > m_now()))
        return;
    setManual(ManualMode::until(until));
    reevaluate();
}

void AppModel::stopManual()
{
    setManual(ManualMode::off());
    reevaluate();
}

// The MCP host.

Date AppModel::keepAwake(const MCPClient &client, int minutes, const std::optional<std::string> &reason)
{
    const Date t = m_now();
    const Date until = t + Seconds{minutes * 60.0};
    Holds holds = m_externalHolds;
    const std::string key = HoldKey::mcp(client.sessionID);
    const auto earlier = holds.find(key);
    const Date since = earlier != holds.end() ? earlier->second.since : t;
    holds.insert_or_assign(key, ExternalHold{ExternalHold::MCP{}, client.name, reason, since, until});
    setExternalHolds(std::move(holds));
    reevaluate();
    // This is the end of the hold, not a promise: the battery policy or an ignore mark may still
    // let the computer sleep before then.
    return until;
}

void AppModel::allowSleep(const MCPClient &client)
{
    Holds holds = m_externalHolds;
    // Only the caller's own hold is removed. With none to remove, there is no signal and no
    // evaluation.
    if (holds.erase(HoldKey::mcp(client.sessionID)) == 0)
        return;
    setExternalHolds(std::move(holds));
    reevaluate();
}

bool AppModel::isHolding(const MCPClient &client) const
{
    const auto hold = m_externalHolds.find(HoldKey::mcp(client.sessionID));
    // The end is checked as well because an expired hold stays in the map until the next
    // evaluation removes it.
    return hold != m_externalHolds.end() && hold->second.until > m_now();
}

namespace {

// Whole minutes from one moment to another, truncated toward zero.
std::int64_t wholeMinutes(Date from, Date to)
{
    // 59 seconds give 0, 150 seconds give 2, and a start 90 seconds in the future gives -1.
    return std::int64_t(std::trunc((to - from).count() / 60.0));
}

} // namespace

// Builds the report without changing the model. The sessions are taken as active at t, while the
// holds and the assertion flags are as the last evaluation left them. In each row keepsMacAwake
// tells only whether the entry is ignored; whether the computer is really held is told by
// keptAwake.
nlohmann::json AppModel::status(const MCPClient &client) const
{
    const Date t = m_now();
    nlohmann::json sessions = nlohmann::json::array();
    for (const ActiveSession &session : m_tracker.activeSessions(t)) {
        sessions.push_back({
            {"source", session.key.source.pathComponent()},
            {"runningTools", session.state.inFlight.size()},
            {"awaitingPermission", session.state.awaitingPermission},
            {"workingForMinutes", wholeMinutes(session.state.startedAt, t)},
            {"keepsMacAwake", !isIgnored(session.key)},
        });
    }

    nlohmann::json mcpHolds = nlohmann::json::array();
    nlohmann::json terminalCommands = nlohmann::json::array();
    nlohmann::json otherHolds = nlohmann::json::array();
    for (const auto &[key, hold] : m_externalHolds) {
        const bool keepsAwake = !m_ignoredHolds.contains(key);
        if (std::holds_alternative<ExternalHold::MCP>(hold.origin)) {
            nlohmann::json row{{"client", hold.client},
                               {"until", internetDateTime(hold.until)},
                               {"yours", key == client.sessionID},
                               {"keepsMacAwake", keepsAwake}};
            if (hold.reason)
                row["reason"] = *hold.reason;
            mcpHolds.push_back(std::move(row));
        } else if (std::holds_alternative<ExternalHold::Terminal>(hold.origin)) {
            terminalCommands.push_back({{"command", hold.client},
                                        {"runningForMinutes", wholeMinutes(hold.since, t)},
                                        {"keepsMacAwake", keepsAwake}});
        } else {
            otherHolds.push_back({{"name", hold.client},
                                  {"forMinutes", wholeMinutes(hold.since, t)},
                                  {"keepsMacAwake", keepsAwake}});
        }
    }

    // Stays null when the manual mode is off. A timer gives its end as a date, and a mode without
    // an end gives a phrase in the same field, so a reader cannot rely on "until" being a date.
    nlohmann::json manual = nullptr;
    if (const auto end = m_manual.untilDate())
        manual = {{"until", internetDateTime(*end)}};
    else if (m_manual.isIndefinitely())
        manual = {{"until", "turned off by the user"}};

    // Null means that no charge level is known, which is different from a level of 0.
    nlohmann::json level = nullptr;
    if (m_powerSource.batteryLevel)
        level = *m_powerSource.batteryLevel;
    // With a threshold of 20 the text reads "allow sleep below 20%".
    const std::string policy = m_batteryPolicy == BatteryPolicy::ignoreBattery
                                   ? std::string("keep awake regardless of charge")
                                   : "allow sleep below " + std::to_string(m_batteryThreshold) + "%";

    return {
        {"keptAwake", m_isHoldingAssertion},
        {"sleepAllowedByLowBattery", m_sleepAllowedByBattery},
        {"agentSessions", std::move(sessions)},
        {"mcpHolds", std::move(mcpHolds)},
        {"terminalCommands", std::move(terminalCommands)},
        {"otherHolds", std::move(otherHolds)},
        {"manual", std::move(manual)},
        {"battery",
         {{"onBattery", m_powerSource.onBattery}, {"level", std::move(level)}, {"policy", policy}}},
    };
}

// Created at the first MCP request and kept from then on, so later requests reach the same
// endpoint. route() calls it from tasks on the main thread, so the creation needs no lock.
MCPEndpoint &AppModel::mcp()
{
    if (!m_mcp)
        m_mcp = std::make_unique<MCPEndpoint>(m_mcpHost, appVersion());
    return *m_mcp;
}

} // namespace stayvant
