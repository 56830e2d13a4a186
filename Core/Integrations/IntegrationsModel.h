#pragma once

#include "Core/Engine/Agent.h"
#include "Core/Engine/Date.h"
#include "Core/Integrations/AgentIntegration.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace stayvant {

class FolderAccess;
class FolderWatcher;
class Preferences;

// The state of one agent's hook integration as the user sees it.
struct IntegrationStatus
{
    using Activation = AgentIntegration::Activation;

    struct Connected
    {
        std::optional<Date> lastSignal;
        friend bool operator==(const Connected &, const Connected &) = default;
    };
    struct AwaitingActivation
    {
        Activation activation;
        friend bool operator==(const AwaitingActivation &, const AwaitingActivation &) = default;
    };
    struct Unreadable
    {
        std::string message;
        friend bool operator==(const Unreadable &, const Unreadable &) = default;
    };
    enum class Plain { notFound, off, needsAccess, removedExternally, needsRepair, disabledInAgent };

    std::variant<Connected, AwaitingActivation, Unreadable, Plain> value{Plain::off};

    static IntegrationStatus connected(std::optional<Date> lastSignal) { return {Connected{lastSignal}}; }
    static IntegrationStatus awaitingActivation(Activation activation) { return {AwaitingActivation{activation}}; }
    static IntegrationStatus unreadable(std::string message) { return {Unreadable{std::move(message)}}; }
    static IntegrationStatus notFound() { return {Plain::notFound}; }
    static IntegrationStatus off() { return {Plain::off}; }
    static IntegrationStatus needsAccess() { return {Plain::needsAccess}; }
    static IntegrationStatus removedExternally() { return {Plain::removedExternally}; }
    static IntegrationStatus needsRepair() { return {Plain::needsRepair}; }
    static IntegrationStatus disabledInAgent() { return {Plain::disabledInAgent}; }

    bool needsAttention() const;
    bool isInstalled() const;

    friend bool operator==(const IntegrationStatus &, const IntegrationStatus &) = default;
};

// What an install would do, shown to the user for consent before anything is written.
struct InstallPlan
{
    Agent agent;
    std::filesystem::path folder;
    std::filesystem::path file;
    std::filesystem::path backup;
    std::string addedText;
    bool needsSystemGrant = false;

    friend bool operator==(const InstallPlan &, const InstallPlan &) = default;
};

// Per agent, the state of its hook integration, and the writing side: install, move, remove.
// Lives on the main thread; observers are told through the signals.
class IntegrationsModel : public QObject
{
    Q_OBJECT

public:
    IntegrationsModel(std::unique_ptr<FolderAccess> access, Preferences &preferences, std::filesystem::path home,
                      QObject *parent = nullptr);
    ~IntegrationsModel() override;

    // Status side.
    void start();
    void refresh();
    void startWatching();
    IntegrationStatus status(Agent agent) const;
    const std::map<Agent::Value, IntegrationStatus> &statuses() const { return m_statuses; }
    std::vector<Agent> needingAttention() const;
    std::optional<std::uint16_t> installedPort() const;
    void noteSignal(Agent agent);
    bool needsSystemGrant() const;
    const std::optional<std::string> &lastError() const { return m_lastError; }
    const std::set<Agent::Value> &removalFailed() const { return m_removalFailed; }

    // The listener port hooks are written for; assigning runs the port-change rule.
    std::optional<std::uint16_t> port() const { return m_port; }
    void setPort(std::optional<std::uint16_t> port);
    bool pendingPortMove() const { return m_pendingPortMove; }
    void setPendingPortMove(bool pending) { m_pendingPortMove = pending; }

    FolderAccess &access() const { return *m_access; }
    const std::filesystem::path &home() const { return m_home; }

Q_SIGNALS:
    // Emitted for every per-agent assignment of a refresh or a signal, changed or not.
    void statusesChanged();
    void lastErrorChanged();
    void portChanged();

private:
    std::unique_ptr<FolderAccess> m_access;
    Preferences &m_preferences;
    std::filesystem::path m_home;
    std::map<Agent::Value, IntegrationStatus> m_statuses;
    std::optional<std::string> m_lastError;
    std::optional<std::uint16_t> m_port;
    bool m_pendingPortMove = false;
    std::unique_ptr<FolderWatcher> m_watcher;
    std::set<Agent::Value> m_removalFailed;
};

} // namespace stayvant
