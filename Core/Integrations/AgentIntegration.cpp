/*
 * Works out where each agent's hooks live on disk and which format edits them. An AgentFolders
 * turns an agent into its settings folder, and that folder is then passed to the AgentIntegration
 * for the same agent to get hook files. Each Target pairs a path with a format object, so callers
 * can work through hookFormat without knowing which format it is. The only file contents read here
 * are those of Codex's config.toml, in target.
 */
#include "Core/Integrations/AgentIntegration.h"

#include "Core/Integrations/UTF8Text.h"

namespace stayvant {

// The explicit return type lets the visitor give one base reference for all alternatives. It
// points into this Target's variant, so it must not outlive the Target.
const HookFileFormat &AgentIntegration::Target::hookFormat() const
{
    return std::visit([](const auto &value) -> const HookFileFormat & { return value; }, format);
}

AgentIntegration AgentIntegration::forAgent(Agent agent)
{
    switch (agent) {
    case Agent::claude:
        return {agent, ".claude", HookCatalog::claude, Activation::immediate};
    case Agent::cursor:
        return {agent, ".cursor", HookCatalog::cursor, Activation::immediate};
    case Agent::codex:
        break;
    }
    return {agent, ".codex", HookCatalog::codex, Activation::approveInAgent};
}

std::filesystem::path AgentIntegration::folder(const std::filesystem::path &home) const
{
    return home / folderName / "";
}

AgentIntegration::Target AgentIntegration::defaultTarget(const std::filesystem::path &folder) const
{
    const SignalSource source = SignalSource::agent(agent);
    switch (agent) {
    case Agent::claude:
        return {folder / "settings.json", GroupedJSONHooks(source, events, "disableAllHooks")};
    case Agent::cursor:
        return {folder / "hooks.json", CursorJSONHooks(events, source)};
    case Agent::codex:
        break;
    }
    return {folder / "hooks.json", GroupedJSONHooks(source, events)};
}

AgentIntegration::TargetResult AgentIntegration::target(const std::filesystem::path &folder) const
{
    if (agent != Agent::codex)
        return defaultTarget(folder);

    std::optional<std::string> bytes;
    try {
        bytes = ConfigFile(folder / "config.toml").read();
    } catch (const ConfigFileError &error) {
        // A failed read must not count as "no hooks": that would pick hooks.json while config.toml
        // may already hold some.
        return error;
    }
    // A read that yields no bytes is scanned as empty text, gives noHooks and so ends at
    // hooks.json.
    switch (CodexTOMLFormat::hookLayout(UTF8Text::repaired(bytes.value_or(std::string())))) {
    case CodexTOMLFormat::HookLayout::noHooks:
        break;
    case CodexTOMLFormat::HookLayout::arrayTables:
        return Target{folder / "config.toml", CodexTOMLFormat(events, SignalSource::agent(agent))};
    case CodexTOMLFormat::HookLayout::inlineTables:
        return HookFormatError::unexpectedStructure(std::string(CodexTOMLFormat::inlineTablesText));
    }
    return defaultTarget(folder);
}

std::vector<AgentIntegration::Target> AgentIntegration::allTargets(const std::filesystem::path &folder) const
{
    std::vector<Target> targets{defaultTarget(folder)};
    // Listed whatever the layout is now, because target may have chosen either file at an earlier
    // install.
    if (agent == Agent::codex)
        targets.push_back({folder / "config.toml", CodexTOMLFormat(events, SignalSource::agent(agent))});
    return targets;
}

namespace {

// The variable through which the agent can be told to keep its settings elsewhere.
std::string_view folderVariable(Agent agent)
{
    switch (agent) {
    case Agent::claude:
        return "CLAUDE_CONFIG_DIR";
    case Agent::cursor:
        return {};
    case Agent::codex:
        break;
    }
    return "CODEX_HOME";
}

} // namespace

AgentFolders::AgentFolders(std::filesystem::path home)
    : m_home(std::move(home))
{
}

AgentFolders::AgentFolders(std::filesystem::path home, const EnvironmentVariable &variable)
    : AgentFolders(std::move(home))
{
    for (Agent agent : Agent::allCases) {
        const std::string_view name = folderVariable(agent);
        if (name.empty())
            continue;
        // A relative path is relative to where the agent runs, which is unknown here.
        const std::optional<std::string> value = variable(name);
        // An unset or relative value leaves no entry in m_named, so folder falls back to the one
        // in the home.
        if (value && std::filesystem::path(*value).is_absolute())
            m_named.insert_or_assign(agent, std::filesystem::path(*value) / "");
    }
}

AgentFolders AgentFolders::forProcess()
{
    return AgentFolders(RealHome::path(), processVariable);
}

std::filesystem::path AgentFolders::folder(Agent agent) const
{
    const auto named = m_named.find(agent);
    return named != m_named.end() ? named->second : AgentIntegration::forAgent(agent).folder(m_home);
}

std::string AgentFolders::display(Agent agent) const
{
    // Normalising keeps the trailing separator, so "/srv/x/../claude/" becomes "/srv/claude/",
    // which has no filename, and parent_path then gives "/srv/claude". A bare root has no relative
    // path and stays as it is.
    std::filesystem::path path = folder(agent).lexically_normal();
    if (path.has_relative_path() && !path.has_filename())
        path = path.parent_path();
    return DisplayPath::tilde(path, m_home);
}

} // namespace stayvant
