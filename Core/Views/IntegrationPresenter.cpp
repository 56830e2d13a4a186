/*
 * Serves one agent's status to QML as separate property values. Each getter parses the agent
 * string, asks the model for the status of that moment and maps it through ModelPresentation. No
 * result is kept here, so a new model, a new agent or new statuses in the model need just one
 * signal, statusChanged.
 */
#include "Core/Views/IntegrationPresenter.h"

#include "Core/Texts/ShellStrings.h"
#include "Core/Views/ModelPresentation.h"

namespace stayvant {

namespace {

std::optional<Agent> parseAgent(const QString &rawValue)
{
    return Agent::fromRawValue(rawValue.toStdString());
}

// Without a status the getters read a value-initialised Integration, so none of them has to check
// for a missing model or an unknown agent.
ModelPresentation::Integration presented(const std::optional<IntegrationStatus> &status)
{
    return status ? ModelPresentation::integration(*status) : ModelPresentation::Integration{};
}

} // namespace

IntegrationPresenter::IntegrationPresenter(QObject *parent)
    : QObject(parent)
{
}

void IntegrationPresenter::setIntegrations(IntegrationsModel *integrations)
{
    if (integrations == m_integrations)
        return;
    // Without this the replaced model would go on raising statusChanged here.
    if (m_integrations)
        disconnect(m_integrations, nullptr, this, nullptr);
    m_integrations = integrations;
    if (integrations)
        connect(integrations, &IntegrationsModel::statusesChanged, this, &IntegrationPresenter::statusChanged);
    Q_EMIT statusChanged();
}

void IntegrationPresenter::setAgent(const QString &agent)
{
    if (agent == m_agent)
        return;
    m_agent = agent;
    Q_EMIT statusChanged();
}

// Empty when the agent string does not parse, when no model was set, or when the model has been
// destroyed, which turns the QPointer null.
std::optional<IntegrationStatus> IntegrationPresenter::status() const
{
    const std::optional<Agent> agent = parseAgent(m_agent);
    if (!m_integrations || !agent)
        return std::nullopt;
    return m_integrations->status(*agent);
}

QString IntegrationPresenter::state() const
{
    return QString::fromStdString(presented(status()).state);
}

bool IntegrationPresenter::hasLastSignal() const
{
    return presented(status()).hasLastSignal;
}

double IntegrationPresenter::lastSignal() const
{
    return presented(status()).lastSignal;
}

QString IntegrationPresenter::activation() const
{
    return QString::fromStdString(presented(status()).activation);
}

QString IntegrationPresenter::message() const
{
    return QString::fromStdString(presented(status()).message);
}

bool IntegrationPresenter::needsAttention() const
{
    return presented(status()).needsAttention;
}

bool IntegrationPresenter::isInstalled() const
{
    return presented(status()).isInstalled;
}

QString IntegrationPresenter::text() const
{
    const std::optional<IntegrationStatus> current = status();
    if (!current)
        return QString();
    // The second parse must succeed: status() holds a value only when m_agent parsed, and m_agent
    // has not changed since.
    return QString::fromStdString(ShellStrings::integrationStatus(*current, *parseAgent(m_agent)));
}

// Works even while the agent string is unknown, unlike uninstall and forget, which need a parsed
// agent.
void IntegrationPresenter::refresh()
{
    if (m_integrations)
        m_integrations->refresh();
}

void IntegrationPresenter::uninstall()
{
    const std::optional<Agent> agent = parseAgent(m_agent);
    if (m_integrations && agent)
        m_integrations->uninstall(*agent);
}

void IntegrationPresenter::forget()
{
    const std::optional<Agent> agent = parseAgent(m_agent);
    if (m_integrations && agent)
        m_integrations->forget(*agent);
}

} // namespace stayvant
