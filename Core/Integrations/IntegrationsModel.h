#pragma once

#include "Core/Engine/Agent.h"
#include "Core/Engine/Date.h"
#include "Core/Integrations/AgentIntegration.h"
#include "Core/Integrations/HookCommand.h"
#include "Core/Integrations/IntegrationStatus.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace stayvant {

class FolderAccess;
class FolderWatcher;
class Preferences;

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

// Why choosing, reading, understanding, writing or deleting a hook file failed: the format's
// complaint, or the system call's error number.
using IntegrationError = std::variant<HookFormatError, std::error_code>;

// Per agent, the state of its hook integration, and the writing side: install, move, remove.
// Lives on the main thread; observers are told through the signals. Statuses are recomputed from
// the files, the per-agent settings, the port and folder access; nothing of them is stored.
class IntegrationsModel : public QObject
{
    Q_OBJECT

public:
    // The watched hook files, by name, in every agent's folder.
    static constexpr std::string_view watchedFileNames[] = {"settings.json", "hooks.json", "config.toml"};

    IntegrationsModel(std::unique_ptr<FolderAccess> access, Preferences &preferences, AgentFolders folders,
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

    // The agent's status from disk, settings, port and access, now.
    IntegrationStatus computeStatus(Agent agent) const;
    // The user-visible text of a failure.
    static std::string message(const IntegrationError &error);

    // The listener port hooks are written for; assigning runs the port-change rule.
    std::optional<std::uint16_t> port() const { return m_port; }
    void setPort(std::optional<std::uint16_t> port);
    bool pendingPortMove() const { return m_pendingPortMove; }
    void setPendingPortMove(bool pending) { m_pendingPortMove = pending; }
    // No port of the application is listened on (a conflict or a failure, not a start): installed
    // hooks reach nothing, so none is current whatever port they post to. Refreshes on a change.
    void setListenerDown(bool down);

    // Writing side. Failures are reported through lastError and the statuses, never to the caller.
    // The completions run once the operation is over: at once when no folder access had to be asked
    // for, otherwise on a later turn of the main loop, and never if the model is gone by then.
    using InstallCompletion = std::function<void(std::optional<InstallPlan> freshPlan)>;

    // What installing the agent would do now; none without a listener port.
    std::optional<InstallPlan> plan(Agent agent) const;
    // Installs the agent's hooks. When access had to be asked for and the confirmed plan no longer
    // holds, nothing is written and the fresh plan is given back for a new confirmation.
    void install(Agent agent, std::optional<InstallPlan> confirmed, InstallCompletion done = {});
    // Turns the integration off and removes our hooks from every candidate file of the agent.
    void uninstall(Agent agent, std::function<void()> done = {});
    // Turns the integration off without touching any file.
    void forget(Agent agent);
    // Removes every agent's hooks, one after another, and gives up access where that worked.
    void removeAll(std::function<void()> done = {});
    // Rewrites the hooks of every enabled agent for the current port.
    void moveHooks();

    FolderAccess &access() const { return *m_access; }
    const std::filesystem::path &home() const { return m_folders.home(); }
    const AgentFolders &folders() const { return m_folders; }

Q_SIGNALS:
    // Emitted for every per-agent assignment of a refresh or a signal, changed or not.
    void statusesChanged();
    void lastErrorChanged();
    void portChanged();

private:
    std::filesystem::path folder(Agent agent) const;
    std::string displayFolder(const std::filesystem::path &folder) const;
    void assignStatus(Agent agent, IntegrationStatus status);
    void setLastError(std::optional<std::string> error);
    void askForAccess(Agent agent, std::function<void(bool granted)> answer);
    void writeInstall(Agent agent, std::uint16_t port);
    void removeAgentHooks(Agent agent);
    void removeAllFrom(std::size_t index, std::optional<std::string> failure, std::function<void()> done);

    std::unique_ptr<FolderAccess> m_access;
    Preferences &m_preferences;
    AgentFolders m_folders;
    std::map<Agent::Value, IntegrationStatus> m_statuses;
    std::optional<std::string> m_lastError;
    std::optional<std::uint16_t> m_port;
    bool m_pendingPortMove = false;
    bool m_listenerDown = false;
    std::unique_ptr<FolderWatcher> m_watcher;
    std::set<Agent::Value> m_removalFailed;
};

} // namespace stayvant
