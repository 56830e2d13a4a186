/*
 * Presents an AppModel to QML as plain properties and passes the views' operations on to it. No
 * field is cached: a getter reads the model at the moment of the call and converts the result, so
 * the change signals carry no value and only tell bindings to read again. setModel moves the
 * connections from the old model to the new one, then announces the fields. Without a model the
 * getters give neutral values (empty text, -1, 0 or false) and the operations do nothing.
 */
#include "Core/Views/ModelPresenter.h"

#include "Core/Views/ModelPresentation.h"

namespace stayvant {

namespace {

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

ModelPresenter::ModelPresenter(QObject *parent)
    : QObject(parent)
{
}

void ModelPresenter::setModel(AppModel *model)
{
    // Setting the same model again must stop here: follow would connect a second time and each
    // change would be signalled twice.
    if (model == m_model)
        return;
    // Removes every connection from the old model to this object, also those an overriding follow
    // made to it. Otherwise changes of a replaced model would still be announced as if they came
    // from the new one.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    // Null is allowed: there is nothing to follow, but the signals below still go out, so bindings
    // fall back to the neutral values.
    if (model)
        follow(*model);
    Q_EMIT modelChanged();
    // Comes after m_model is replaced, because bindings call the getters while the signals are
    // being emitted and must reach the new model.
    announce();
}

void ModelPresenter::follow(AppModel &model)
{
    connect(&model, &AppModel::listenerChanged, this, &ModelPresenter::listenerChanged);
    // Whether the timer is active also changes when its end passes, which an evaluation notices.
    connect(&model, &AppModel::manualChanged, this, &ModelPresenter::manualChanged);
    // The mode can stay the same while isManualActive turns: with an end of 1000 it is true at 999
    // and false at 1000.
    connect(&model, &AppModel::revisionChanged, this, &ModelPresenter::manualChanged);
    connect(&model, &AppModel::assertionIDChanged, this, &ModelPresenter::assertionIDChanged);
    connect(&model, &AppModel::batteryPolicyChanged, this, &ModelPresenter::batteryPolicyChanged);
    connect(&model, &AppModel::terminalPortChanged, this, &ModelPresenter::terminalPortChanged);
    connect(&model, &AppModel::terminalLastSignalChanged, this, &ModelPresenter::terminalLastSignalChanged);
}

void ModelPresenter::announce()
{
    Q_EMIT listenerChanged();
    Q_EMIT manualChanged();
    Q_EMIT assertionIDChanged();
    Q_EMIT batteryPolicyChanged();
    Q_EMIT terminalPortChanged();
    Q_EMIT terminalLastSignalChanged();
}

IntegrationsModel *ModelPresenter::integrations() const
{
    // Notified by modelChanged alone, so a binding reads this pointer again only when the model is
    // replaced.
    return m_model ? &m_model->integrations() : nullptr;
}

QString ModelPresenter::listenerState() const
{
    return m_model ? q(ModelPresentation::listener(m_model->listener()).state) : QString();
}

int ModelPresenter::listenerPort() const
{
    // -1 also stands for a status without a port, so it does not tell that case from having no
    // model; listenerState does.
    return m_model ? ModelPresentation::listener(m_model->listener()).port : -1;
}

bool ModelPresenter::listenerConflictUsesHooks() const
{
    return m_model && ModelPresentation::listener(m_model->listener()).conflictUsesHooks;
}

QString ModelPresenter::listenerFailure() const
{
    return m_model ? q(ModelPresentation::listener(m_model->listener()).failure) : QString();
}

int ModelPresenter::port() const
{
    // Has no signal of its own: the property notifies with listenerChanged.
    return m_model ? ModelPresentation::port(m_model->port()) : -1;
}

QString ModelPresenter::manualState() const
{
    return m_model ? q(ModelPresentation::manual(m_model->manual(), m_model->now()).state) : QString();
}

double ModelPresenter::manualUntil() const
{
    return m_model ? ModelPresentation::manual(m_model->manual(), m_model->now()).until : 0;
}

bool ModelPresenter::isManualActive() const
{
    return m_model && ModelPresentation::manual(m_model->manual(), m_model->now()).active;
}

qint64 ModelPresenter::assertionID() const
{
    // The 64-bit result holds the whole unsigned 32-bit range, up to 4294967295, and still leaves
    // -1 free for "none".
    return m_model ? ModelPresentation::assertionID(m_model->assertionID()) : -1;
}

QString ModelPresenter::batteryPolicy() const
{
    if (!m_model)
        return QString();
    // A string_view need not end in a null character, so its length goes along with the pointer.
    const std::string_view raw = m_model->batteryPolicy().rawValue();
    return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

void ModelPresenter::setBatteryPolicy(const QString &policy)
{
    if (!m_model)
        return;
    // Emits nothing itself: the notification comes back through the model's batteryPolicyChanged,
    // connected in follow.
    if (const std::optional<BatteryPolicy> parsed = BatteryPolicy::fromRawValue(policy.toStdString()))
        m_model->setBatteryPolicy(*parsed);
}

int ModelPresenter::terminalPort() const
{
    return m_model ? ModelPresentation::port(m_model->terminalPort()) : -1;
}

bool ModelPresenter::hasTerminalLastSignal() const
{
    return m_model && m_model->terminalLastSignal().has_value();
}

double ModelPresenter::terminalLastSignal() const
{
    // The check comes first because reading an empty optional is undefined behaviour.
    return hasTerminalLastSignal() ? secondsSince1970(*m_model->terminalLastSignal()) : 0;
}

void ModelPresenter::keepAwake(qint64 minutes)
{
    // The optional is filled whatever the number, so 0 reaches the model as zero minutes and not
    // as the empty value that means no end. The range is not checked here.
    if (m_model)
        m_model->keepAwake(std::optional<std::int64_t>(minutes));
}

void ModelPresenter::keepAwakeIndefinitely()
{
    if (m_model)
        m_model->keepAwake(std::optional<std::int64_t>());
}

void ModelPresenter::stopManual()
{
    if (m_model)
        m_model->stopManual();
}

void ModelPresenter::moveToAnotherPort()
{
    if (m_model)
        m_model->moveToAnotherPort();
}

void ModelPresenter::sendTestSignal()
{
    if (m_model)
        m_model->sendTestSignal();
}

void ModelPresenter::sendTestStop()
{
    if (m_model)
        m_model->sendTestStop();
}

void ModelPresenter::refreshLaunchAtLogin()
{
    if (m_model)
        m_model->refreshLaunchAtLogin();
}

double ModelPresenter::now() const
{
    // Falls back to the system clock rather than 0, which would make texts measured from now count
    // from 1970.
    return secondsSince1970(m_model ? m_model->now() : systemNow());
}

} // namespace stayvant
