#include "Core/Integrations/IntegrationsModel.h"

#include "Core/Engine/Preferences.h"
#include "Core/Integrations/FolderAccess.h"
#include "Core/Integrations/FolderWatcher.h"

// The interface the application model is built against; the status and writing sides fill it in.

namespace stayvant {

bool IntegrationStatus::needsAttention() const
{
    if (auto awaiting = std::get_if<AwaitingActivation>(&value))
        return awaiting->activation == Activation::approveInAgent;
    if (std::holds_alternative<Unreadable>(value))
        return true;
    if (auto plain = std::get_if<Plain>(&value)) {
        switch (*plain) {
        case Plain::needsAccess:
        case Plain::removedExternally:
        case Plain::needsRepair:
        case Plain::disabledInAgent:
            return true;
        case Plain::notFound:
        case Plain::off:
            return false;
        }
    }
    return false;
}

bool IntegrationStatus::isInstalled() const
{
    if (std::holds_alternative<Connected>(value) || std::holds_alternative<AwaitingActivation>(value))
        return true;
    if (auto plain = std::get_if<Plain>(&value))
        return *plain == Plain::needsRepair || *plain == Plain::disabledInAgent;
    return false;
}

IntegrationsModel::IntegrationsModel(std::unique_ptr<FolderAccess> access, Preferences &preferences,
                                     std::filesystem::path home, QObject *parent)
    : QObject(parent)
    , m_access(std::move(access))
    , m_preferences(preferences)
    , m_home(std::move(home))
{
}

IntegrationsModel::~IntegrationsModel() = default;

void IntegrationsModel::start()
{
    refresh();
    startWatching();
}

void IntegrationsModel::refresh() {}

void IntegrationsModel::startWatching() {}

IntegrationStatus IntegrationsModel::status(Agent agent) const
{
    auto it = m_statuses.find(agent);
    return it == m_statuses.end() ? IntegrationStatus::off() : it->second;
}

std::vector<Agent> IntegrationsModel::needingAttention() const
{
    std::vector<Agent> agents;
    for (Agent agent : Agent::allCases) {
        if (status(agent).needsAttention())
            agents.push_back(agent);
    }
    return agents;
}

std::optional<std::uint16_t> IntegrationsModel::installedPort() const
{
    return std::nullopt;
}

void IntegrationsModel::noteSignal(Agent) {}

bool IntegrationsModel::needsSystemGrant() const
{
    return m_access->needsSystemGrant();
}

void IntegrationsModel::setPort(std::optional<std::uint16_t> port)
{
    const bool changed = port != m_port;
    m_port = port;
    if (changed)
        Q_EMIT portChanged();
}

} // namespace stayvant
