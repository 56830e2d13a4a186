#include "DirectFeatures/LidClosedMode.h"

#include "Core/App/AppModel.h"
#include "Core/Texts/LocalizedText.h"
#include "Platform/LidHelperClient.h"
#include "Platform/ThermalZones.h"
#include "Platform/UserDefaults.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include <utility>

namespace stayvant {

namespace {

// A mode made without the one store the application reads would forget the user's choice.
UserDefaults &requiredDefaults(UserDefaults *defaults)
{
    if (!defaults)
        qFatal("LidClosedMode needs the application's settings store");
    return *defaults;
}

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

LidClosedMode::LidClosedMode(LidClosedServices services, QObject *parent)
    : QObject(parent)
    , m_defaults(requiredDefaults(services.defaults))
    , m_client(services.client ? std::move(services.client) : std::make_unique<DBusLidHelperClient>())
    , m_registration(services.registration ? std::move(services.registration)
                                           : std::make_unique<DBusLidHelperRegistration>())
    , m_thermal(services.thermal ? std::move(services.thermal) : std::make_unique<SysfsThermalZones>())
    , m_powerSource(services.powerSource ? std::move(services.powerSource)
                                         : std::function<PowerSourceState()>([] { return PowerSourceState::current(); }))
    , m_confirmEnable(services.confirmEnable ? std::move(services.confirmEnable) : &LidClosedMode::confirmWithAlert)
    , m_isEnabled(m_defaults.boolValue(defaultsKey))
    , m_timer(this)
{
    m_timer.setObjectName(QStringLiteral("lidClosedRenewal"));
    connect(m_registration.get(), &LidHelperRegistration::refreshed, this, &LidClosedMode::refreshed);
    connect(m_registration.get(), &LidHelperRegistration::approvalFinished, this, &LidClosedMode::approvalFinished);
    // Renewals need not be punctual: the lease runs three times as long as the interval.
    m_timer.setTimerType(Qt::CoarseTimer);
    m_timer.setInterval(renewalInterval);
    connect(&m_timer, &QTimer::timeout, this, &LidClosedMode::renew);
}

LidClosedMode::~LidClosedMode() = default;

void LidClosedMode::attach(AppModel &model)
{
    m_model = &model;
    if (m_isEnabled) {
        m_registration->refresh();
        m_timer.start();
    } else {
        disable();
    }
    disconnect(m_holding);
    // Queued: one evaluation per change, once the model has finished its own.
    m_holding = connect(&model, &AppModel::isHoldingAssertionChanged, this, &LidClosedMode::evaluate,
                        Qt::QueuedConnection);
    evaluate();
}

void LidClosedMode::stop()
{
    // The application is quitting: whatever the engine does now must not reach the helper again
    // (a new connection would start it).
    m_stopped = true;
    disconnect(m_holding);
    m_timer.stop();
    if (m_client->connection() != 0) {
        m_client->releaseAndWait(releaseLimit);
        m_client->close();
    }
}

void LidClosedMode::setEnabled(bool enabled)
{
    if (enabled == m_isEnabled)
        return;
    if (!enabled) {
        m_isEnabled = false;
        store(false);
        Q_EMIT isEnabledChanged();
        m_timer.stop();
        disable();
        evaluate();
        return;
    }
    if (!m_confirmEnable())
        return;
    m_isEnabled = true;
    store(true);
    Q_EMIT isEnabledChanged();
    m_registration->refresh();
    m_timer.start();
    evaluate();
}

void LidClosedMode::approve()
{
    m_registration->approve();
}

void LidClosedMode::evaluate()
{
    if (m_stopped)
        return;
    LidClosedSituation situation;
    situation.enabled = m_isEnabled;
    situation.service = m_registration->status();
    if (situation.enabled && situation.service == LidHelperServiceStatus::enabled)
        situation.pause = pauseReason();
    situation.holding = m_model && m_model->isHoldingAssertion();
    const LidClosedDecision decision = decideLidClosed(
        situation, {localized("direct.lid.helperMissing"), localized("direct.lid.notAllowed")});
    if (decision.action == LidClosedAction::acquire)
        acquire(true);
    else if (decision.action == LidClosedAction::release)
        release();
    if (decision.status)
        setStatus(*decision.status);
}

void LidClosedMode::renew()
{
    // polkit may have changed its mind; not while the helper still serves our connection.
    if (!m_accepted)
        m_registration->refresh();
    evaluate();
}

void LidClosedMode::disable()
{
    // Only over a connection we have: a new one would start the helper and, since every client
    // shares the one lease, end another user's.
    if (m_client->connection() != 0)
        m_client->releaseAndWait(releaseLimit);
    setLeaseRequested(false);
    dropConnection();
    setStatus(LidClosedStatus::off());
}

void LidClosedMode::acquire(bool retry)
{
    setLeaseRequested(true);
    m_client->acquire(leaseSeconds, [self = QPointer(this), retry](const LidHelperReply &reply) {
        if (self)
            self->acquireAnswered(reply, retry);
    });
}

void LidClosedMode::release()
{
    if (!m_leaseRequested)
        return;
    setLeaseRequested(false);
    m_client->release([self = QPointer(this)](const LidHelperReply &reply) {
        if (self)
            self->releaseAnswered(reply);
    });
}

void LidClosedMode::acquireAnswered(const LidHelperReply &reply, bool retry)
{
    // A late answer to a lease no longer wanted (switched off, or released since) changes nothing:
    // the release, or leaving the bus, followed the request and has ended the lease.
    if (!m_isEnabled || !m_leaseRequested)
        return;
    if (reply.error) {
        if (meaningOfLidHelperError(reply.error->name.toStdString()) == LidHelperErrorMeaning::interrupted) {
            // A helper that went away took its verdict on us with it.
            m_accepted = false;
            if (retry) {
                acquire(false);
                return;
            }
        }
        failed(reply);
        return;
    }
    m_accepted = reply.connection == m_client->connection();
    if (reply.granted)
        setStatus(LidClosedStatus::active());
    else
        setStatus(LidClosedStatus::suspended(refusalOf(reply.refusal.toStdString())));
}

void LidClosedMode::releaseAnswered(const LidHelperReply &reply)
{
    if (reply.error) {
        if (m_isEnabled
            && meaningOfLidHelperError(reply.error->name.toStdString()) != LidHelperErrorMeaning::interrupted)
            failed(reply);
        return;
    }
    // Nothing held any more: leave the bus, so the helper can end when no one needs it. A new
    // request since then keeps the connection.
    if (!m_leaseRequested && reply.connection != 0 && reply.connection == m_client->connection())
        dropConnection();
}

void LidClosedMode::failed(const LidHelperReply &reply)
{
    const LidHelperCallError &error = *reply.error;
    switch (meaningOfLidHelperError(error.name.toStdString())) {
    case LidHelperErrorMeaning::helperMissing:
        setStatus(LidClosedStatus::unavailable(localized("direct.lid.helperMissing")));
        return;
    case LidHelperErrorMeaning::accessDenied:
        // polkit's verdict decides; when it says yes, the bus policy refused us.
        m_denial = error.message;
        m_registration->refresh();
        return;
    case LidHelperErrorMeaning::unanswered:
        setStatus(LidClosedStatus::unavailable(localized("direct.lid.checkUnanswered")));
        return;
    case LidHelperErrorMeaning::disconnected:
        if (reply.connection == m_client->connection())
            dropConnection();
        return;
    case LidHelperErrorMeaning::interrupted:
    case LidHelperErrorMeaning::other:
        setStatus(LidClosedStatus::unavailable((error.message.isEmpty() ? error.name : error.message).toStdString()));
        return;
    }
}

void LidClosedMode::refreshed(bool changed)
{
    if (m_denial) {
        const QString denial = *std::exchange(m_denial, std::nullopt);
        if (m_isEnabled && m_registration->status() == LidHelperServiceStatus::enabled) {
            setStatus(LidClosedStatus::unavailable(denial.toStdString()));
            return;
        }
        evaluate();
        return;
    }
    if (changed || std::exchange(m_evaluateAfterRefresh, false))
        evaluate();
}

void LidClosedMode::approvalFinished(LidHelperApproval outcome, const QString &message)
{
    switch (outcome) {
    case LidHelperApproval::granted:
        // The registration refreshes after a grant; evaluate when it has.
        m_evaluateAfterRefresh = true;
        return;
    case LidHelperApproval::cancelled:
        return;
    case LidHelperApproval::failed:
        if (m_isEnabled)
            setStatus(LidClosedStatus::unavailable(message.toStdString()));
        return;
    }
}

void LidClosedMode::dropConnection()
{
    m_client->close();
    m_accepted = false;
}

std::optional<LidHelper::Refusal> LidClosedMode::pauseReason() const
{
    if (m_thermal->isHot())
        return LidHelper::Refusal::hot;
    const PowerSourceState power = m_powerSource();
    if (power.onBattery && power.batteryLevel && *power.batteryLevel < LidHelper::minimumBatteryPercent)
        return LidHelper::Refusal::lowBattery;
    return std::nullopt;
}

void LidClosedMode::setStatus(LidClosedStatus status)
{
    if (status == m_status)
        return;
    m_status = std::move(status);
    Q_EMIT statusChanged();
}

void LidClosedMode::setLeaseRequested(bool requested)
{
    if (requested == m_leaseRequested)
        return;
    m_leaseRequested = requested;
    Q_EMIT leaseRequestedChanged();
}

void LidClosedMode::store(bool enabled)
{
    m_defaults.set(defaultsKey, enabled);
}

bool LidClosedMode::confirmWithAlert()
{
    QMessageBox alert(QMessageBox::Warning, qs(localized("direct.lid.warning.title")), {});
    alert.setText(qs(localized("direct.lid.warning.title")));
    alert.setInformativeText(qs(localized("direct.lid.warning.text")));
    QPushButton *turnOn = alert.addButton(qs(localized("direct.lid.warning.confirm")), QMessageBox::AcceptRole);
    QPushButton *cancel = alert.addButton(qs(localized("direct.cancel")), QMessageBox::RejectRole);
    alert.setDefaultButton(turnOn);
    alert.setEscapeButton(cancel);
    // The alert belongs in front, over the window the user switched it on from.
    if (QWindow *window = QGuiApplication::focusWindow()) {
        window->raise();
        window->requestActivate();
        alert.winId();
        alert.windowHandle()->setTransientParent(window);
    }
    alert.exec();
    return alert.clickedButton() == turnOn;
}

std::string LidClosedMode::statusText(const LidClosedStatus &status)
{
    using Kind = LidClosedStatus::Kind;
    switch (status.kind) {
    case Kind::suspended:
        switch (status.refusal) {
        case LidHelper::Refusal::lowBattery:
            return localized("direct.lid.status.lowBattery");
        case LidHelper::Refusal::hot:
            return localized("direct.lid.status.hot");
        case LidHelper::Refusal::failed:
            return localized("direct.lid.status.failed");
        }
        return localized("direct.lid.status.failed");
    case Kind::unavailable:
        return status.text;
    case Kind::off:
        return localized("direct.lid.status.off");
    case Kind::needsApproval:
        return localized("direct.lid.status.approval");
    case Kind::waiting:
        return localized("direct.lid.status.waiting");
    case Kind::active:
        return localized("direct.lid.status.active");
    }
    return {};
}

} // namespace stayvant
