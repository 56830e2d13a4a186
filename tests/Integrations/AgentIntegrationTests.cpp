#include "Core/Integrations/AgentIntegration.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace stayvant;
using stayvant::testing::TemporaryFolder;
using stayvant::testing::writeFile;
namespace fs = std::filesystem;

namespace {

const AgentIntegration codex = AgentIntegration::forAgent(Agent::codex);
const SignalSource codexSource = SignalSource::agent(Agent::codex);

AgentIntegration::Target hooksJSON(const fs::path &folder)
{
    return {folder / "hooks.json", GroupedJSONHooks(codexSource, HookCatalog::codex)};
}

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
    EXPECT_EQ(std::get<AgentIntegration::Target>(claude.target(claudeFolder)), claudeTarget);
    EXPECT_EQ(claude.allTargets(claudeFolder), std::vector{claudeTarget});
    const AgentIntegration cursor = AgentIntegration::forAgent(Agent::cursor);
    EXPECT_EQ(
        cursor.defaultTarget("/x/"),
        (AgentIntegration::Target{"/x/hooks.json",
                                  CursorJSONHooks(HookCatalog::cursor, SignalSource::agent(Agent::cursor))}));
    EXPECT_EQ(claudeTarget.file, "/nonexistent/.claude/settings.json");
}

TEST(AgentIntegration, CodexFollowsConfigTOML)
{
    TemporaryFolder home;
    const fs::path folder = codex.folder(home.path());
    fs::create_directory(folder);
    const auto targetNow = [&] { return codex.target(folder); };
    const std::vector<AgentIntegration::Target> both{hooksJSON(folder), configTOML(folder)};

    EXPECT_EQ(std::get<AgentIntegration::Target>(targetNow()), hooksJSON(folder)) << "no config.toml";
    EXPECT_EQ(codex.defaultTarget(folder), hooksJSON(folder));

    writeFile(folder / "config.toml", "model = \"o3\"\n[profiles.fast]\nmodel = \"mini\"\n");
    EXPECT_EQ(std::get<AgentIntegration::Target>(targetNow()), hooksJSON(folder));

    // Read again on every call; hooks.json plays no part.
    writeFile(folder / "hooks.json", R"({"hooks": {"Stop": []}})");
    writeFile(folder / "config.toml", "name = \"\xFF\"\n[[hooks.Stop]]\n");
    EXPECT_EQ(std::get<AgentIntegration::Target>(targetNow()), configTOML(folder));
    EXPECT_EQ(codex.allTargets(folder), both);

    writeFile(folder / "config.toml", "[hooks]\nStop = []\n");
    EXPECT_EQ(std::get<HookFormatError>(targetNow()),
              HookFormatError::unexpectedStructure(
                  "config.toml defines [hooks] with inline tables; Stayvant does not rewrite those"));
    EXPECT_EQ(codex.allTargets(folder), both);

    fs::remove(folder / "config.toml");
    fs::create_directory(folder / "config.toml");
    const AgentIntegration::TargetResult unreadable = targetNow();
    const auto *error = std::get_if<ConfigFileError>(&unreadable);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EISDIR);
}

} // namespace
