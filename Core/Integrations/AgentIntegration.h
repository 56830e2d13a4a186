#pragma once

#include "Core/Engine/Agent.h"
#include "Core/Engine/HookCatalog.h"
#include "Core/Integrations/CodexTOMLFormat.h"
#include "Core/Integrations/ConfigFile.h"
#include "Core/Integrations/CursorJSONHooks.h"
#include "Core/Integrations/GroupedJSONHooks.h"
#include "Core/Integrations/HookCommand.h"

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace stayvant {

// For one agent: its settings folder in the home, the hook events installed there, how it takes up
// new hooks, and the hook files (with their formats) that hold them.
struct AgentIntegration
{
    enum class Activation { immediate, approveInAgent };

    // One hook file and the format that reads and edits it.
    struct Target
    {
        std::filesystem::path file; // need not exist
        std::variant<GroupedJSONHooks, CursorJSONHooks, CodexTOMLFormat> format;

        const HookFileFormat &hookFormat() const;

        friend bool operator==(const Target &, const Target &) = default;
    };

    // Codex's choice can fail: config.toml unreadable, or hooks it does not rewrite.
    using TargetResult = std::variant<Target, ConfigFileError, HookFormatError>;

    Agent agent;
    std::string folderName;
    std::span<const HookEvent> events;
    Activation activation;

    static AgentIntegration forAgent(Agent agent);

    // The agent's folder in this home, as a folder path (with a trailing separator).
    std::filesystem::path folder(const std::filesystem::path &home) const;

    // The file to install into. For Codex this reads <folder>/config.toml on every call: hooks
    // already kept there as arrays of tables stay there, otherwise hooks.json.
    TargetResult target(const std::filesystem::path &folder) const;
    // The agent's usual file; reads nothing.
    Target defaultTarget(const std::filesystem::path &folder) const;
    // Every file that may hold our hooks, the default first; reads nothing.
    std::vector<Target> allTargets(const std::filesystem::path &folder) const;
};

// Where each agent keeps its settings, as the agent itself finds it: the folder named by its own
// variable (Claude Code's CLAUDE_CONFIG_DIR, Codex's CODEX_HOME) when that is an absolute path,
// otherwise its folder in the home. Hook files, backups, watching and the paths shown all follow it.
class AgentFolders
{
public:
    // Every agent in its usual folder of this home; no variable is read.
    explicit AgentFolders(std::filesystem::path home);
    AgentFolders(std::filesystem::path home, const EnvironmentVariable &variable);
    // The real home and this process's environment.
    static AgentFolders forProcess();

    const std::filesystem::path &home() const { return m_home; }
    // As a folder path (with a trailing separator).
    std::filesystem::path folder(Agent agent) const;
    // Without the trailing separator, "~" for the home: "~/.claude", "/srv/claude".
    std::string display(Agent agent) const;

private:
    std::filesystem::path m_home;
    std::map<Agent::Value, std::filesystem::path> m_named;
};

} // namespace stayvant
