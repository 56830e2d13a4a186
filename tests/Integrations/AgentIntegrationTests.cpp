/*
 * Checks where each agent's hook configuration lives and which file and format an integration
 * picks for it. The first two tests only compute paths, from a home folder and from variables
 * supplied by the test, so those folders need not exist. The last one writes real files into a
 * temporary folder, because the choice for Codex depends on what config.toml holds. A target
 * lookup gives either a target or one of two errors, and the tests take the expected alternative
 * out of that variant.
 */
#include "Core/Integrations/AgentIntegration.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

using namespace stayvant;
using stayvant::testing::TemporaryFolder;
using stayvant::testing::writeFile;
namespace fs = std::filesystem;

namespace {

const AgentIntegration codex = AgentIntegration::forAgent(Agent::codex);
const SignalSource codexSource = SignalSource::agent(Agent::codex);

// The target expected while config.toml defines no hooks.
AgentIntegration::Target hooksJSON(const fs::path &folder)
{
    return {folder / "hooks.json", GroupedJSONHooks(codexSource, HookCatalog::codex)};
}

// The target expected once config.toml has hook tables of its own.
AgentIntegration::Target configTOML(const fs::path &folder)
{
    return {folder / "config.toml", CodexTOMLFormat(HookCatalog::codex, codexSource)};
}

TEST(AgentIntegration, TheThreeAgents)
{
    using Activation = AgentIntegration::Activation;
    const fs::path home = "/Users/ann";
    struct Case
    {
        Agent agent;
        std::string folder;
        std::size_t events;
        Activation activation;
    };
    for (const Case &c :
         std::vector<Case>{{Agent::claude, "/Users/ann/.claude/", 9, Activation::immediate},
                           {Agent::cursor, "/Users/ann/.cursor/", 5, Activation::immediate},
                           {Agent::codex, "/Users/ann/.codex/", 5, Activation::approveInAgent}}) {
        const AgentIntegration integration = AgentIntegration::forAgent(c.agent);
        EXPECT_EQ(integration.agent, c.agent);
        // Paths compare element by element, so "/a/" and "/a" differ and the trailing slash is
        // part of what is checked.
        EXPECT_EQ(integration.folder(home), fs::path(c.folder));
        EXPECT_EQ(integration.events.size(), c.events);
        EXPECT_EQ(integration.activation, c.activation);
    }

    // Claude Code and Cursor have one fixed file; nothing is read for them.
    const fs::path claudeFolder = "/nonexistent/.claude/";
    const AgentIntegration claude = AgentIntegration::forAgent(Agent::claude);
    const AgentIntegration::Target claudeTarget{
        claudeFolder / "settings.json",
        GroupedJSONHooks(SignalSource::agent(Agent::claude), HookCatalog::claude, "disableAllHooks")};
    // std::get throws if the lookup returned an error, so this also checks that a missing folder
    // is no error here.
    EXPECT_EQ(std::get<AgentIntegration::Target>(claude.target(claudeFolder)), claudeTarget);
    EXPECT_EQ(claude.allTargets(claudeFolder), std::vector{claudeTarget});
    const AgentIntegration cursor = AgentIntegration::forAgent(Agent::cursor);
    EXPECT_EQ(
        cursor.defaultTarget("/x/"),
        (AgentIntegration::Target{"/x/hooks.json",
                                  CursorJSONHooks(HookCatalog::cursor, SignalSource::agent(Agent::cursor))}));
    EXPECT_EQ(claudeTarget.file, "/nonexistent/.claude/settings.json");
}

// Each agent's folder as the agent finds it: its own variable, when absolute, before the home.
TEST(AgentFolders, FollowTheAgentsOwnVariables)
{
    const fs::path home = "/home/ann";
    using Variables = std::map<std::string, std::string>;
    struct Case
    {
        Variables variables;
        fs::path claude, cursor, codex;
        std::string claudeShown;
    };
    // The shown form uses "~" only for folders under the home and drops the trailing slash:
    // "/home/ann/dots/claude/" becomes "~/dots/claude", while "/srv/claude" stays whole.
    const Case cases[] = {
        {{}, "/home/ann/.claude/", "/home/ann/.cursor/", "/home/ann/.codex/", "~/.claude"},
        {{{"CLAUDE_CONFIG_DIR", "/srv/claude"}, {"CODEX_HOME", "/home/ann/work/codex/"}},
         "/srv/claude/", "/home/ann/.cursor/", "/home/ann/work/codex/", "/srv/claude"},
        {{{"CLAUDE_CONFIG_DIR", "/home/ann/dots/claude"}}, "/home/ann/dots/claude/", "/home/ann/.cursor/",
         "/home/ann/.codex/", "~/dots/claude"},
        // Empty or relative: where the agent runs decides, which is unknown here.
        {{{"CLAUDE_CONFIG_DIR", ""}, {"CODEX_HOME", "codex"}}, "/home/ann/.claude/", "/home/ann/.cursor/",
         "/home/ann/.codex/", "~/.claude"},
        // Cursor has no such variable.
        {{{"CURSOR_CONFIG_DIR", "/srv/cursor"}}, "/home/ann/.claude/", "/home/ann/.cursor/", "/home/ann/.codex/",
         "~/.claude"},
    };
    for (const Case &c : cases) {
        // Takes the place of the environment, so the real variables of the machine have no
        // influence. nullopt means unset, which is distinct from a variable set to an empty
        // string.
        const AgentFolders folders(home, [&](std::string_view name) -> std::optional<std::string> {
            const auto found = c.variables.find(std::string(name));
            return found == c.variables.end() ? std::nullopt : std::optional(found->second);
        });
        SCOPED_TRACE(c.claudeShown);
        EXPECT_EQ(folders.home(), home);
        EXPECT_EQ(folders.folder(Agent::claude), c.claude);
        EXPECT_EQ(folders.folder(Agent::cursor), c.cursor);
        EXPECT_EQ(folders.folder(Agent::codex), c.codex);
        EXPECT_EQ(folders.display(Agent::claude), c.claudeShown);
    }
    // A home alone reads no variable.
    EXPECT_EQ(AgentFolders(home).folder(Agent::claude), "/home/ann/.claude/");
}

// Takes one folder through successive contents of config.toml: missing, without hooks, with hook
// tables, with inline hooks, and unreadable. The steps build on each other's files, so their order
// matters.
TEST(AgentIntegration, CodexFollowsConfigTOML)
{
    TemporaryFolder home;
    const fs::path folder = codex.folder(home.path());
    fs::create_directory(folder);
    const auto targetNow = [&] { return codex.target(folder); };
    // allTargets must list both files whichever one is the current target, even when the lookup
    // gives an error.
    const std::vector<AgentIntegration::Target> both{hooksJSON(folder), configTOML(folder)};

    EXPECT_EQ(std::get<AgentIntegration::Target>(targetNow()), hooksJSON(folder)) << "no config.toml";
    EXPECT_EQ(codex.defaultTarget(folder), hooksJSON(folder));

    writeFile(folder / "config.toml", "model = \"o3\"\n[profiles.fast]\nmodel = \"mini\"\n");
    // A config.toml without hooks changes nothing; the file's mere presence is not enough to
    // switch.
    EXPECT_EQ(std::get<AgentIntegration::Target>(targetNow()), hooksJSON(folder));

    // Read again on every call; hooks.json plays no part.
    writeFile(folder / "hooks.json", R"({"hooks": {"Stop": []}})");
    // The byte 0xFF is never valid in UTF-8, so this also checks that such text elsewhere in the
    // file does not hide the hook table.
    writeFile(folder / "config.toml", "name = \"\xFF\"\n[[hooks.Stop]]\n");
    EXPECT_EQ(std::get<AgentIntegration::Target>(targetNow()), configTOML(folder));
    EXPECT_EQ(codex.allTargets(folder), both);

    writeFile(folder / "config.toml", "[hooks]\nStop = []\n");
    // Inline hooks give an error instead of falling back to hooks.json.
    EXPECT_EQ(std::get<HookFormatError>(targetNow()),
              HookFormatError::unexpectedStructure(
                  "config.toml defines [hooks] with inline tables; Stayvant does not rewrite those"));
    EXPECT_EQ(codex.allTargets(folder), both);

    fs::remove(folder / "config.toml");
    // A folder in place of the file makes the read fail with EISDIR, unlike a missing file, which
    // selects hooks.json. The file has to be removed first, as both share the name.
    fs::create_directory(folder / "config.toml");
    // Kept in a variable because get_if returns a pointer into it.
    const AgentIntegration::TargetResult unreadable = targetNow();
    const auto *error = std::get_if<ConfigFileError>(&unreadable);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EISDIR);
}

} // namespace
