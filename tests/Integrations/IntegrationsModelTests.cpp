/*
 * Runs IntegrationsModel over a temporary home with real files, settings kept in memory and a
 * clock the test moves. A status is worked out from the hook files in an agent's folder, the
 * stored settings (enabled, install date, last signal) and the listener's port. Tests arrange
 * these, let the model refresh, install or uninstall, and then compare statuses, file contents and
 * settings. With access to the folders, install and uninstall are finished when the call returns.
 * Without it, the sandboxed access first opens a panel that the test answers, and the result
 * arrives later through the callback.
 */
#include "Core/Engine/Preferences.h"
#include "Core/Integrations/ConfigFile.h"
#include "Core/Integrations/FolderAccess.h"
#include "Core/Integrations/IntegrationsModel.h"
#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/ShellStrings.h"
#include "Platform/UserDefaults.h"
#include "tests/Integrations/FolderAccessFakes.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TemporaryFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace fs = std::filesystem;
using namespace stayvant;
using stayvant::testing::FakeBookmarkState;
using stayvant::testing::FakeClock;
using stayvant::testing::FakeFolderBookmarks;
using stayvant::testing::FakeOpenPanel;
using stayvant::testing::readFile;
using stayvant::testing::TemporaryFolder;
using stayvant::testing::waitUntil;
using stayvant::testing::writeFile;

namespace {

// Both numbers also appear in literal URLs and TOML texts further down, so a change here has to be
// made there too.
constexpr std::uint16_t oldPort = 49137;
constexpr std::uint16_t newPort = 49143;
using Activation = IntegrationStatus::Activation;

// A format error fails the test without ending it and gives empty text, so callers can use the
// result directly as file contents.
std::string bytesOf(const HookFileResult &result)
{
    if (auto error = std::get_if<HookFormatError>(&result)) {
        ADD_FAILURE() << "format failed: " << error->text;
        return {};
    }
    return std::get<std::string>(result);
}

// Replaces the first occurrence only, and that is its purpose: a file whose hooks all name one
// port becomes a file with hooks for two. Text that is not found fails the test and comes back
// unchanged.
std::string replacedOnce(std::string text, std::string_view from, std::string_view to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A home with the agents' folders, the settings store and a model over them.
class IntegrationsModelTest : public ::testing::Test
{
protected:
    // Messages are compared in English and the language is shared by all tests, so a test that
    // selects another one has to select English again before it ends.
    static void SetUpTestSuite() { AppLanguage::select("en"); }

    IntegrationsModelTest() { useAccess(std::make_unique<UnrestrictedFolderAccess>()); }

    // Replaces the model with a new one over the same home and settings. What was stored stays,
    // but the new model has no port until setPort() is called.
    void useAccess(std::unique_ptr<FolderAccess> access)
    {
        model = std::make_unique<IntegrationsModel>(std::move(access), preferences, AgentFolders(home.path()));
    }

    // The sandboxed edition's access, with bookmarks and a panel the test controls.
    void useSandbox()
    {
        auto fakePanel = std::make_unique<FakeOpenPanel>();
        // The panel itself moves into the access object, so only this bare pointer is left for
        // answering it. It must not be used once the model has been replaced.
        panel = fakePanel.get();
        useAccess(std::make_unique<SandboxedFolderAccess>(
            defaults, std::make_unique<FakeFolderBookmarks>(bookmarks), std::move(fakePanel),
            [] { return std::string("Grant"); }));
    }
    // Access as a grant in an earlier launch left it.
    void grantBeforehand(Agent agent)
    {
        // Puts the bookmark straight into the settings, under the key of the standardised folder
        // path, so no panel has to be answered. This works although the model has already been
        // built.
        const fs::path standard = SandboxedFolderAccess::standardizedPath(folder(agent));
        defaults.set(SandboxedFolderAccess::bookmarkKey(standard), "fake 0 " + standard.string());
    }

    // Knows only the usual folders in the home, and so do target() and hookFile(), which build on
    // it. The test that moves the folders through variables has to spell out its own paths.
    fs::path folder(Agent agent) const { return AgentIntegration::forAgent(agent).folder(home.path()); }
    AgentIntegration::Target target(Agent agent) const
    {
        return AgentIntegration::forAgent(agent).defaultTarget(folder(agent));
    }
    // For Codex this is hooks.json, even where the model would choose config.toml because that
    // file already holds hooks.
    fs::path hookFile(Agent agent) const { return target(agent).file; }
    fs::path configTOML() const { return folder(Agent::codex) / "config.toml"; }
    void makeFolders()
    {
        for (Agent agent : Agent::allCases)
            fs::create_directories(folder(agent));
    }

    // The agent's usual hook file with our hooks for the port, over the given content.
    std::string withHooks(Agent agent, std::uint16_t port,
                          std::optional<std::string_view> base = std::nullopt) const
    {
        // Tests compare whole files with this text, so an install has to write exactly the bytes
        // the format produces. Without a base the result is the content of a new file.
        return bytesOf(target(agent).hookFormat().install(port, base));
    }
    std::string tomlWithHooks(std::uint16_t port, std::string_view base) const
    {
        return bytesOf(
            CodexTOMLFormat(HookCatalog::codex, SignalSource::agent(Agent::codex)).install(port, base));
    }
    HookInspection inspect(Agent agent, const fs::path &file) const
    {
        // The format is looked up by file because Codex has two candidates, one in JSON and one in
        // TOML. A file that cannot be understood makes std::get throw, which fails the test.
        for (const auto &candidate : AgentIntegration::forAgent(agent).allTargets(folder(agent))) {
            if (candidate.file == file)
                return std::get<HookInspection>(candidate.hookFormat().inspect(readFile(file)));
        }
        ADD_FAILURE() << "not a candidate: " << file;
        return {};
    }
    static bool exists(const fs::path &path)
    {
        std::error_code error;
        // Looks at the path itself and not through a link, so a link whose target is missing still
        // exists. A path that cannot be examined counts as missing.
        return fs::exists(fs::symlink_status(path, error));
    }
    static fs::path backupOf(const fs::path &file) { return ConfigFile(file).backupPath(); }

    // Writes the date into the store directly, so that a case can place the install at a chosen
    // distance from a signal instead of at the clock's time.
    void setInstalledAt(Agent agent, Date date) { defaults.set(Preferences::installedAtKey(agent), date); }

    // Each member is declared after those it is built from. The model comes last and is therefore
    // destroyed first.
    TemporaryFolder home;
    InMemoryUserDefaults defaults;
    FakeClock clock;
    Preferences preferences{defaults, clock.clock()};
    FakeBookmarkState bookmarks;
    // Null until useSandbox() has run; the object belongs to the model's folder access.
    FakeOpenPanel *panel = nullptr;
    std::unique_ptr<IntegrationsModel> model;
};

// --- Status ---

TEST_F(IntegrationsModelTest, BeforeTheFirstRefreshEveryAgentIsOff)
{
    makeFolders();
    // Reading this file would make the agent unreadable. The status stays off, which shows that
    // building the model computes no status.
    writeFile(hookFile(Agent::claude), "not json");
    for (Agent agent : Agent::allCases)
        EXPECT_EQ(model->status(agent), IntegrationStatus::off());
    EXPECT_TRUE(model->needingAttention().empty());
}

TEST_F(IntegrationsModelTest, StatusesFollowTheFilesTheSettingsAndThePort)
{
    // One minute before the clock, which stands still throughout this test.
    const Date signal = clock.now() - Seconds(60);
    // Each row is arranged in an empty home. The port is what the model is told; no value means
    // that no listener port is known.
    const struct
    {
        const char *name;
        Agent agent;
        std::function<void()> arrange;
        std::optional<std::uint16_t> port;
        IntegrationStatus expected;
    } cases[] = {
        {"no folder, enabled", Agent::claude, [&] { preferences.setEnabled(Agent::claude, true); }, oldPort,
         IntegrationStatus::notFound()},
        {"a file where the folder belongs", Agent::cursor, [&] { writeFile(home / ".cursor", "{}"); },
         oldPort, IntegrationStatus::notFound()},
        {"enabled, no hooks left", Agent::claude,
         [&] {
             // The settings say enabled but the file has none of our hooks, so they were taken out
             // elsewhere. The same file with the agent not enabled would simply be off.
             makeFolders();
             writeFile(hookFile(Agent::claude), R"({"model": "opus"})");
             preferences.setEnabled(Agent::claude, true);
         },
         oldPort, IntegrationStatus::removedExternally()},
        {"not enabled, no file", Agent::cursor, [&] { makeFolders(); }, oldPort, IntegrationStatus::off()},
        {"hooks for two ports", Agent::claude,
         [&] {
             // Only the first URL is changed to 49143, so the file names both ports. That needs
             // repair even with no listener port to compare against.
             makeFolders();
             writeFile(hookFile(Agent::claude),
                       replacedOnce(withHooks(Agent::claude, oldPort), "127.0.0.1:49137", "127.0.0.1:49143"));
         },
         std::nullopt, IntegrationStatus::needsRepair()},
        {"hooks for another port", Agent::cursor,
         [&] {
             // The hooks are complete and agree with each other, but they name 49143 while the
             // listener is on 49137.
             makeFolders();
             writeFile(hookFile(Agent::cursor), withHooks(Agent::cursor, newPort));
         },
         oldPort, IntegrationStatus::needsRepair()},
        {"no listener port: the port is not compared", Agent::cursor,
         [&] {
             // The same file as in the row before. With no port to compare against, hooks that
             // agree on one port are accepted.
             makeFolders();
             writeFile(hookFile(Agent::cursor), withHooks(Agent::cursor, newPort));
         },
         std::nullopt, IntegrationStatus::awaitingActivation(Activation::immediate)},
        {"one event missing", Agent::claude,
         [&] {
             makeFolders();
             // subspan(1) leaves out the first event of the catalogue; one missing event is enough
             // to need repair.
             const GroupedJSONHooks fewer(SignalSource::agent(Agent::claude), HookCatalog::claude.subspan(1));
             writeFile(hookFile(Agent::claude), bytesOf(fewer.install(oldPort, std::nullopt)));
         },
         oldPort, IntegrationStatus::needsRepair()},
        {"codex: current hooks in config.toml and ours in hooks.json too", Agent::codex,
         [&] {
             // The hooks that config.toml holds are current and the agent is enabled, so the
             // second copy in hooks.json is the only thing wrong here.
             makeFolders();
             writeFile(configTOML(), tomlWithHooks(oldPort, "model = \"o3\"\n"));
             writeFile(hookFile(Agent::codex), withHooks(Agent::codex, oldPort));
             preferences.setEnabled(Agent::codex, true);
         },
         oldPort, IntegrationStatus::needsRepair()},
        {"codex: none in its target, ours in the other file", Agent::codex,
         [&] {
             // The user's own hook makes config.toml the target, and none of ours are in it.
             // Looking at the target alone would give off, so the other file has to be inspected
             // too.
             makeFolders();
             writeFile(configTOML(),
                       "[[hooks.SessionStart]]\n[[hooks.SessionStart.hooks]]\ncommand = \"x\"\n");
             writeFile(hookFile(Agent::codex), withHooks(Agent::codex, oldPort));
         },
         oldPort, IntegrationStatus::needsRepair()},
        {"hooks turned off in the agent, signal or not", Agent::claude,
         [&] {
             // A last signal is stored as well, and the switch in the agent's settings still wins
             // over it.
             makeFolders();
             writeFile(hookFile(Agent::claude),
                       withHooks(Agent::claude, oldPort, R"({"disableAllHooks": true})"));
             preferences.setLastSignal(Agent::claude, signal);
         },
         oldPort, IntegrationStatus::disabledInAgent()},
        {"codex: hooks.json, all hooks switched off in config.toml", Agent::codex,
         [&] {
             // The hooks are in one file and the switch is in the other, so for Codex the status
             // depends on both.
             makeFolders();
             writeFile(hookFile(Agent::codex), withHooks(Agent::codex, oldPort));
             writeFile(configTOML(), "model = \"o3\"\n\n[features]\nhooks = false\n");
         },
         oldPort, IntegrationStatus::disabledInAgent()},
        {"codex: config.toml, switched off in the same file", Agent::codex,
         [&] {
             makeFolders();
             writeFile(configTOML(), tomlWithHooks(oldPort,
                                                   "[[hooks.SessionStart]]\n[[hooks.SessionStart.hooks]]\n"
                                                   "command = \"x\"\n\n[features]\nhooks = false\n"));
         },
         oldPort, IntegrationStatus::disabledInAgent()},
        {"codex: hooks.json, config.toml switches them on", Agent::codex,
         [&] {
             // The key is present again but true: its value decides, not the fact that it is
             // there.
             makeFolders();
             writeFile(hookFile(Agent::codex), withHooks(Agent::codex, oldPort));
             writeFile(configTOML(), "[features]\nhooks = true\n");
         },
         oldPort, IntegrationStatus::awaitingActivation(Activation::approveInAgent)},
        {"signal at the install instant", Agent::claude,
         [&] {
             // Signal and install carry the same instant. Equal counts as after the install, so
             // the agent is connected.
             makeFolders();
             writeFile(hookFile(Agent::claude), withHooks(Agent::claude, oldPort));
             preferences.setEnabled(Agent::claude, true);
             setInstalledAt(Agent::claude, signal);
             preferences.setLastSignal(Agent::claude, signal);
         },
         oldPort, IntegrationStatus::connected(signal)},
        {"signal a second before the install", Agent::claude,
         [&] {
             // The install is one second later than the signal. That signal says nothing about the
             // hooks now in the file, so the agent waits for a new one.
             makeFolders();
             writeFile(hookFile(Agent::claude), withHooks(Agent::claude, oldPort));
             preferences.setEnabled(Agent::claude, true);
             setInstalledAt(Agent::claude, signal + Seconds(1));
             preferences.setLastSignal(Agent::claude, signal);
         },
         oldPort, IntegrationStatus::awaitingActivation(Activation::immediate)},
        {"a signal and no install date", Agent::cursor,
         [&] {
             // With no install date there is nothing to hold against the signal. The agent is not
             // enabled either, but adoption, which sets the date, comes only after the status is
             // worked out.
             makeFolders();
             writeFile(hookFile(Agent::cursor), withHooks(Agent::cursor, oldPort));
             preferences.setLastSignal(Agent::cursor, signal);
         },
         oldPort, IntegrationStatus::connected(signal)},
        {"codex waits for approval in the agent", Agent::codex,
         [&] {
             makeFolders();
             writeFile(hookFile(Agent::codex), withHooks(Agent::codex, oldPort));
         },
         oldPort, IntegrationStatus::awaitingActivation(Activation::approveInAgent)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one home and one store, so the files, the enabled flags and the last
        // signals of the row before are cleared first.
        for (const fs::directory_entry &entry : fs::directory_iterator(home.path()))
            fs::remove_all(entry.path());
        for (Agent agent : Agent::allCases) {
            preferences.setEnabled(agent, false);
            defaults.remove(Preferences::lastSignalKey(agent));
        }
        c.arrange();
        // A port that differs from the last row's already refreshes here, and that first refresh
        // may adopt hooks and stamp an install date before refresh() runs again. The row with a
        // signal and no install date therefore depends on following a row with the same port,
        // where this call does nothing.
        model->setPort(c.port);
        model->refresh();
        EXPECT_EQ(model->status(c.agent), c.expected);
    }
}

TEST_F(IntegrationsModelTest, AFileThatCannotBeReadOrUnderstoodIsUnreadableWithItsReason)
{
    makeFolders();
    writeFile(hookFile(Agent::claude), "{\n  \"model\": \"opus\",\n  \"hooks\": }\n");
    // A directory where the file belongs makes the reading itself fail, so the message is the
    // system's own text and not one about the file's format.
    fs::create_directory(hookFile(Agent::cursor));
    // Valid TOML, but written with inline tables, which the Codex format refuses to edit. It is
    // reported as an unexpected shape, without a line number.
    writeFile(configTOML(), "[hooks]\nStop = [{ hooks = [{ type = \"command\", command = \"x\" }] }]\n");
    model->setPort(oldPort);

    const auto messageOf = [&](Agent agent) {
        // Kept in a local variable because the pointer taken next refers into it.
        const IntegrationStatus status = model->status(agent);
        auto unreadable = std::get_if<IntegrationStatus::Unreadable>(&status.value);
        return unreadable ? unreadable->message : std::string("not unreadable");
    };
    const std::string claude = messageOf(Agent::claude);
    // Only the beginning and the end are compared, so the parser's wording between them is free to
    // change.
    EXPECT_TRUE(claude.starts_with("The settings file is not valid (line 3: ")) << claude;
    EXPECT_TRUE(claude.ends_with("). Fix it, then try again. It was not changed.")) << claude;
    EXPECT_EQ(messageOf(Agent::cursor), "Is a directory");
    EXPECT_EQ(messageOf(Agent::codex),
              "The settings file has an unexpected shape (config.toml defines [hooks] with "
              "inline tables; Stayvant does not rewrite those). It was not changed.");
    EXPECT_EQ(model->needingAttention(), (std::vector<Agent>{Agent::claude, Agent::cursor, Agent::codex}));
}

TEST_F(IntegrationsModelTest, FailureTexts)
{
    EXPECT_EQ(IntegrationsModel::message(std::error_code(ENOENT, std::generic_category())),
              "No such file or directory");
    EXPECT_EQ(
        IntegrationsModel::message(HookFormatError::invalidFile("expected a value", std::nullopt)),
        "The settings file is not valid (expected a value). Fix it, then try again. It was not changed.");
    EXPECT_EQ(
        IntegrationsModel::message(HookFormatError::invalidFile("expected a value", 12)),
        "The settings file is not valid (line 12: expected a value). Fix it, then try again. It was not "
        "changed.");

    // Shapes are described in English, except the one the catalogue words, which follows the language.
    const HookFormatError withoutGroup =
        HookFormatError::unexpectedStructure(std::string(CodexTOMLFormat::handlersWithoutGroupText));
    EXPECT_EQ(
        IntegrationsModel::message(withoutGroup),
        "The settings file has an unexpected shape (config.toml defines [[hooks.<event>.hooks]] without "
        "[[hooks.<event>]]; Stayvant does not rewrite those). It was not changed.");
    // The same error object now gives German text, so the wording is looked up when the message is
    // made and not when the error is created.
    AppLanguage::select("de");
    EXPECT_EQ(
        IntegrationsModel::message(withoutGroup),
        "Die Einstellungsdatei hat einen unerwarteten Aufbau (config.toml definiert [[hooks.<event>.hooks]] "
        "ohne [[hooks.<event>]]; Stayvant schreibt das nicht um). Sie wurde nicht geändert.");
    AppLanguage::select("en");
}

TEST_F(IntegrationsModelTest, HooksFoundInTheFileAreAdoptedAfterTheirStatusIsPublished)
{
    makeFolders();
    writeFile(hookFile(Agent::claude), withHooks(Agent::claude, oldPort));
    preferences.setLastSignal(Agent::claude, clock.now() - Seconds(3600));
    // This first refresh works out the status with no install date, so the hour-old signal counts
    // and the agent is connected. Only afterwards is the agent enabled and given the current time
    // as its install date. The second refresh compares the two, finds the signal 3600 seconds too
    // old and waits for a new one.
    model->setPort(oldPort);

    EXPECT_TRUE(preferences.isEnabled(Agent::claude));
    EXPECT_EQ(preferences.installedAt(Agent::claude), clock.now());
    EXPECT_EQ(model->status(Agent::claude), IntegrationStatus::connected(clock.now() - Seconds(3600)));
    model->refresh();
    EXPECT_EQ(model->status(Agent::claude), IntegrationStatus::awaitingActivation(Activation::immediate));
}

TEST_F(IntegrationsModelTest, EveryRefreshAndSignalNotifiesPerAgent)
{
    makeFolders();
    writeFile(hookFile(Agent::cursor), withHooks(Agent::cursor, oldPort));
    model->setPort(oldPort);
    int notified = 0;
    // Connected only after setPort(), so the refresh that call made is not in the count.
    QObject::connect(model.get(), &IntegrationsModel::statusesChanged, model.get(), [&] { ++notified; });
    model->refresh();
    EXPECT_EQ(notified, 3) << "unchanged statuses notify too";

    // A connected agent takes the new date without reading its file.
    preferences.setLastSignal(Agent::cursor, clock.now() + Seconds(5));
    // Adoption in setPort() gave Cursor the current time as its install date, so a signal five
    // seconds later is new enough. The agent was not connected before this call, so here the
    // status is still computed from the file.
    model->noteSignal(Agent::cursor);
    ASSERT_EQ(model->status(Agent::cursor), IntegrationStatus::connected(clock.now() + Seconds(5)));
    // Were the file read for the next signal, the status would turn unreadable.
    writeFile(hookFile(Agent::cursor), "damaged");
    preferences.setLastSignal(Agent::cursor, clock.now() + Seconds(65));
    model->noteSignal(Agent::cursor);
    EXPECT_EQ(model->status(Agent::cursor), IntegrationStatus::connected(clock.now() + Seconds(65)));
    // Three from the refresh, one for each agent, and one for each of the two signals.
    EXPECT_EQ(notified, 5);

    // Any other status is computed afresh.
    preferences.setLastSignal(Agent::claude, clock.now());
    model->noteSignal(Agent::claude);
    // A signal alone connects nothing: Claude has no hooks in its folder.
    EXPECT_EQ(model->status(Agent::claude), IntegrationStatus::off());
    model->noteSignal(Agent::cursor);
    EXPECT_TRUE(std::holds_alternative<IntegrationStatus::Connected>(model->status(Agent::cursor).value));
    model->refresh();
    // Only the full refresh reads the damaged file and brings the damage to light.
    EXPECT_TRUE(std::holds_alternative<IntegrationStatus::Unreadable>(model->status(Agent::cursor).value));
}

TEST_F(IntegrationsModelTest, InstalledPortIsTheSmallestPortOfTheFirstAgentWithHooks)
{
    EXPECT_EQ(model->installedPort(), std::nullopt);
    makeFolders();
    // Claude is asked first, but its file has no hooks of ours, so the search moves on to Cursor.
    writeFile(hookFile(Agent::claude), R"({"model": "opus"})");
    // Written for 49143 with the first URL turned to 49137, so Cursor's file holds both ports and
    // the smaller one is expected.
    writeFile(hookFile(Agent::cursor),
              replacedOnce(withHooks(Agent::cursor, newPort), "127.0.0.1:49143", "127.0.0.1:49137"));
    // 40000 is below both of Cursor's ports. It must not win, because Codex comes after Cursor; a
    // minimum over all agents would give 40000.
    writeFile(hookFile(Agent::codex), withHooks(Agent::codex, 40000));
    // Neither a port nor a refresh came before this, so installedPort() reads the files itself and
    // does not rely on published statuses.
    EXPECT_EQ(model->installedPort(), oldPort);

    // Only the target is read: hooks in Codex's other file do not count.
    fs::remove(hookFile(Agent::cursor));
    fs::remove(hookFile(Agent::codex));
    // The user's hook makes config.toml the target, so the hooks written to hooks.json in the next
    // line are out of sight.
    writeFile(configTOML(), "[[hooks.Stop]]\n[[hooks.Stop.hooks]]\ncommand = \"x\"\n");
    writeFile(hookFile(Agent::codex), withHooks(Agent::codex, 40000));
    EXPECT_EQ(model->installedPort(), std::nullopt);
}

TEST_F(IntegrationsModelTest, TheWatcherRefreshesOnOutsideEditsOnceAFolderIsWatched)
{
    model->setPort(oldPort);
    // Watching starts before the folder exists. The edit further down is noticed only if the
    // folder has been taken up since.
    model->start();
    fs::create_directories(folder(Agent::claude));
    model->install(Agent::claude, model->plan(Agent::claude));
    ASSERT_EQ(model->status(Agent::claude), IntegrationStatus::awaitingActivation(Activation::immediate));

    // No refresh() follows, so the new status can only come through the watcher.
    writeFile(hookFile(Agent::claude), R"({"model": "opus"})");
    EXPECT_TRUE(
        waitUntil([&] { return model->status(Agent::claude) == IntegrationStatus::removedExternally(); }));

    // A change that arrives after the model is gone finds nothing to refresh.
    writeFile(hookFile(Agent::claude), withHooks(Agent::claude, oldPort));
    // The write just before may still have a refresh under way. Running the events after the model
    // is gone must not reach the destroyed object.
    model.reset();
    QCoreApplication::processEvents();
}

// Claude Code's and Codex's own variables name their folders: everything happens there, and the
// usual folders in the home are left alone.
TEST_F(IntegrationsModelTest, FoldersNamedByTheAgentsVariablesAreTheOnesInspectedWrittenAndWatched)
{
    TemporaryFolder elsewhere;
    // One folder lies outside the home and the other in an unusual place inside it, so neither
    // case can pass merely because of where the home is.
    const fs::path claude = elsewhere / "claude-config";
    const fs::path codex = home / "work/codex-home";
    model = std::make_unique<IntegrationsModel>(
        std::make_unique<UnrestrictedFolderAccess>(), preferences,
        AgentFolders(home.path(), [&](std::string_view name) -> std::optional<std::string> {
            if (name == "CLAUDE_CONFIG_DIR")
                return claude.string();
            if (name == "CODEX_HOME")
                return codex.string();
            return std::nullopt;
        }));
    // The usual folders exist and Claude's has a settings file. A model that looked there would
    // report off, so notFound below shows that it looks only where the variables point.
    makeFolders();
    const std::string usual = R"({"model": "sonnet"})";
    writeFile(hookFile(Agent::claude), usual);
    model->setPort(oldPort);
    // Watching begins while neither of the named folders exists.
    model->start();
    EXPECT_EQ(model->status(Agent::claude), IntegrationStatus::notFound());
    EXPECT_EQ(model->status(Agent::codex), IntegrationStatus::notFound());

    fs::create_directories(claude);
    fs::create_directories(codex);
    const std::string original = R"({"model": "opus"})";
    writeFile(claude / "settings.json", original);
    model->refresh();
    EXPECT_EQ(model->status(Agent::claude), IntegrationStatus::off());
    const std::optional<InstallPlan> plan = model->plan(Agent::claude);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->file, claude / "settings.json");
    EXPECT_EQ(plan->backup, backupOf(claude / "settings.json"));
    model->install(Agent::claude, plan);
    model->install(Agent::codex, model->plan(Agent::codex));
    // The expected text comes from the usual target's format: the variables change where a file
    // lies, not what is written into it.
    EXPECT_EQ(readFile(claude / "settings.json"), withHooks(Agent::claude, oldPort, original));
    EXPECT_EQ(readFile(backupOf(claude / "settings.json")), original);
    EXPECT_EQ(readFile(codex / "hooks.json"), withHooks(Agent::codex, oldPort));
    // Still the text from the start: neither install touched the usual folders.
    EXPECT_EQ(readFile(hookFile(Agent::claude)), usual);
    EXPECT_FALSE(exists(hookFile(Agent::codex)));
    EXPECT_EQ(model->status(Agent::claude), IntegrationStatus::awaitingActivation(Activation::immediate));

    // Watched there: an outside edit shows.
    writeFile(claude / "settings.json", original);
    EXPECT_TRUE(
        waitUntil([&] { return model->status(Agent::claude) == IntegrationStatus::removedExternally(); }));

    // The outside edit took the hooks out, so they are put back first; otherwise the removal would
    // find nothing to do.
    model->install(Agent::claude, model->plan(Agent::claude));
    model->uninstall(Agent::claude);
    model->uninstall(Agent::codex);
    // inspect() only knows files in the usual folders, so the format is taken from the usual
    // target and applied to the text read here.
    EXPECT_EQ(std::get<HookInspection>(target(Agent::claude).hookFormat().inspect(readFile(claude / "settings.json"))),
              HookInspection{});
    EXPECT_FALSE(exists(backupOf(claude / "settings.json")));
    // This file was created by our install and is deleted with the hooks, whereas Claude's file,
    // which was there before, is kept.
    EXPECT_FALSE(exists(codex / "hooks.json"));
    EXPECT_EQ(readFile(hookFile(Agent::claude)), usual);
}

// --- Install ---

TEST_F(IntegrationsModelTest, InstallWritesTheHooksKeepsABackupAndAwaitsTheFirstSignal)
{
    makeFolders();
    const std::string original = "{\n  \"model\": \"opus\"\n}\n";
    writeFile(hookFile(Agent::claude), original);
    model->setPort(oldPort);

    const std::optional<InstallPlan> plan = model->plan(Agent::claude);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->file, hookFile(Agent::claude));
    EXPECT_EQ(plan->backup, backupOf(hookFile(Agent::claude)));
    EXPECT_EQ(plan->addedText, target(Agent::claude).hookFormat().addedText(oldPort));
    EXPECT_FALSE(plan->needsSystemGrant);

    bool done = false;
    model->install(Agent::claude, plan, [&](std::optional<InstallPlan> fresh) {
        // An empty answer means that there is no changed plan to confirm.
        EXPECT_FALSE(fresh);
        done = true;
    });
    // Already true here: with plain access the callback runs before install() returns, so no
    // events have to be processed.
    EXPECT_TRUE(done);
    EXPECT_EQ(model->lastError(), std::nullopt);
    EXPECT_EQ(readFile(hookFile(Agent::claude)), withHooks(Agent::claude, oldPort, original));
    EXPECT_EQ(readFile(backupOf(hookFile(Agent::claude))), original);
    EXPECT_TRUE(preferences.isEnabled(Agent::claude));
    EXPECT_EQ(preferences.installedAt(Agent::claude), clock.now());
    EXPECT_EQ(model->status(Agent::claude), IntegrationStatus::awaitingActivation(Activation::immediate));
    EXPECT_EQ(model->installedPort(), oldPort);

    clock.advance(Seconds(10));
    // The signal is ten seconds later than the install date, so noteSignal() turns waiting into
    // connected without a refresh().
    preferences.setLastSignal(Agent::claude, clock.now());
    model->noteSignal(Agent::claude);
    EXPECT_EQ(model->status(Agent::claude), IntegrationStatus::connected(clock.now()));

    // Codex gets a new hooks.json of its own, with no backup, and waits for approval.
    model->install(Agent::codex, model->plan(Agent::codex));
    EXPECT_EQ(readFile(hookFile(Agent::codex)), withHooks(Agent::codex, oldPort));
    // Mode 0644 for a file we create: the owner reads and writes, all others read.
    EXPECT_EQ(fs::status(hookFile(Agent::codex)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                  | fs::perms::others_read);
    EXPECT_FALSE(exists(backupOf(hookFile(Agent::codex))));
    EXPECT_EQ(model->status(Agent::codex), IntegrationStatus::awaitingActivation(Activation::approveInAgent));
    // Claude is connected and Cursor is off, so only Codex, which waits for approval, is left.
    EXPECT_EQ(model->needingAttention(), std::vector<Agent>{Agent::codex});
}

TEST_F(IntegrationsModelTest, InstallWithoutAPortDoesNothing)
{
    makeFolders();
    bool done = false;
    // The flag is set only if the callback comes and brings no plan, so one check covers both.
    model->install(Agent::cursor, std::nullopt, [&](std::optional<InstallPlan> fresh) { done = !fresh; });
    EXPECT_TRUE(done);
    // The port is part of the added text, so without one there is no plan to show.
    EXPECT_FALSE(model->plan(Agent::cursor));
    EXPECT_FALSE(exists(hookFile(Agent::cursor)));
    EXPECT_FALSE(preferences.isEnabled(Agent::cursor));
    EXPECT_EQ(model->lastError(), std::nullopt);
}

TEST_F(IntegrationsModelTest, InstallOverCurrentHooksWritesNothingAndKeepsTheInstallDateOfAnEnabledAgent)
{
    makeFolders();
    const std::string current = withHooks(Agent::claude, oldPort, R"({"model": "opus"})");
    writeFile(hookFile(Agent::claude), current);
    model->setPort(oldPort); // adopts: enabled, installedAt now
    const Date adopted = clock.now();
    clock.advance(Seconds(30));

    // The file would come out unchanged, so it is not written; a rewrite would have left a backup.
    // The agent is already enabled and keeps its install date from 30 seconds ago.
    model->install(Agent::claude, model->plan(Agent::claude));
    EXPECT_EQ(preferences.installedAt(Agent::claude), adopted);
    EXPECT_FALSE(exists(backupOf(hookFile(Agent::claude)))) << "the file was rewritten";

    preferences.setEnabled(Agent::claude, false);
    // The hooks are still in place but the agent is switched off. Installing enables it again and
    // stamps the current time, and the file is left as it is.
    model->install(Agent::claude, model->plan(Agent::claude));
    EXPECT_TRUE(preferences.isEnabled(Agent::claude));
    EXPECT_EQ(preferences.installedAt(Agent::claude), clock.now());
    EXPECT_EQ(readFile(hookFile(Agent::claude)), current);
    EXPECT_FALSE(exists(backupOf(hookFile(Agent::claude))));
}

TEST_F(IntegrationsModelTest, AFileThatCannotBeUnderstoodIsNeverWritten)
{
    makeFolders();
    // The comma after the last member makes this invalid JSON.
    const std::string damaged = "{\n  \"model\": \"opus\",\n}\n";
    writeFile(hookFile(Agent::claude), damaged);
    const std::string inlineTables = "[hooks]\nStop = [{ hooks = [] }]\n";
    writeFile(configTOML(), inlineTables);
    model->setPort(oldPort);

    model->install(Agent::claude, model->plan(Agent::claude));
    ASSERT_TRUE(model->lastError());
    EXPECT_TRUE(model->lastError()->starts_with(
        "Could not connect Claude Code: The settings file is not valid (line "))
        << *model->lastError();
    // The same bytes and no backup: the install gives up before it writes anything.
    EXPECT_EQ(readFile(hookFile(Agent::claude)), damaged);
    EXPECT_FALSE(exists(backupOf(hookFile(Agent::claude))));
    EXPECT_FALSE(preferences.isEnabled(Agent::claude));

    // The plan shown fell back to hooks.json; the install refuses config.toml's inline tables.
    EXPECT_EQ(model->plan(Agent::codex)->file, hookFile(Agent::codex));
    model->install(Agent::codex, model->plan(Agent::codex));
    EXPECT_EQ(model->lastError(),
              "Could not connect Codex: The settings file has an unexpected shape (config.toml "
              "defines [hooks] with inline tables; Stayvant does not rewrite those). It was not "
              "changed.");
    EXPECT_EQ(readFile(configTOML()), inlineTables);
    // config.toml is refused, and the hooks do not go to hooks.json instead, although the plan
    // named that file.
    EXPECT_FALSE(exists(hookFile(Agent::codex)));

    // A later install that works clears the error.
    model->install(Agent::cursor, model->plan(Agent::cursor));
    EXPECT_EQ(model->lastError(), std::nullopt);
}

TEST_F(IntegrationsModelTest, InstallingCodexIntoConfigTOMLClearsOurHooksFromHooksJSON)
{
    makeFolders();
    model->setPort(oldPort);
    model->install(Agent::codex, model->plan(Agent::codex)); // our own hooks.json
    ASSERT_TRUE(exists(hookFile(Agent::codex)));
    const std::string userHooks =
        "[[hooks.SessionStart]]\n[[hooks.SessionStart.hooks]]\ncommand = \"echo started\"\n";
    // Until now there was no config.toml, so the hooks went to hooks.json. The user's own hook
    // makes config.toml the target, which leaves ours in the wrong file and calls for repair.
    writeFile(configTOML(), userHooks);
    model->refresh();
    EXPECT_EQ(model->status(Agent::codex), IntegrationStatus::needsRepair());

    ASSERT_EQ(model->plan(Agent::codex)->file, configTOML());
    // Repair is an ordinary install with a new plan. It adds our hooks to config.toml after the
    // user's text and takes them out of hooks.json, which is deleted because our first install
    // created it.
    model->install(Agent::codex, model->plan(Agent::codex));
    EXPECT_EQ(model->lastError(), std::nullopt);
    EXPECT_EQ(readFile(configTOML()), tomlWithHooks(oldPort, userHooks));
    EXPECT_FALSE(exists(hookFile(Agent::codex))) << "created by us and left a skeleton";
    EXPECT_EQ(model->status(Agent::codex), IntegrationStatus::awaitingActivation(Activation::approveInAgent));
}

// --- Moving hooks to a new port ---

TEST_F(IntegrationsModelTest, AMoveToANewPortRewritesEveryEnabledAgentOnce)
{
    makeFolders();
    model->setPort(oldPort);
    model->install(Agent::claude, model->plan(Agent::claude));
    model->install(Agent::cursor, model->plan(Agent::cursor));
    // Codex is off; its damaged file would set an error if it were read.
    writeFile(hookFile(Agent::codex), "damaged");
    // Both agents are connected before the move, so the waiting status checked after it must come
    // from the move itself.
    preferences.setLastSignal(Agent::claude, clock.now());
    preferences.setLastSignal(Agent::cursor, clock.now());
    model->refresh();
    ASSERT_EQ(model->status(Agent::claude), IntegrationStatus::connected(clock.now()));
    clock.advance(Seconds(60));

    // The same port again leaves the move pending, with no refresh.
    model->setPendingPortMove(true);
    int notified = 0;
    QObject::connect(model.get(), &IntegrationsModel::statusesChanged, model.get(), [&] { ++notified; });
    QObject::connect(model.get(), &IntegrationsModel::portChanged, model.get(), [&] { ++notified; });
    model->setPort(oldPort);
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(model->pendingPortMove());

    // A changed port while a move is pending rewrites the hooks of the enabled agents and then
    // clears the flag, so the move happens once.
    model->setPort(newPort);
    EXPECT_FALSE(model->pendingPortMove());
    // Both signals raise the same counter: 1 for the port and 3 for the agents in a single
    // refresh. A refresh after each rewritten file would give more.
    EXPECT_EQ(notified, 4) << "the port once, then one refresh";
    for (Agent agent : {Agent::claude, Agent::cursor}) {
        EXPECT_EQ(readFile(hookFile(agent)), withHooks(agent, newPort)) << agent.rawValue();
        // The rewrite counts as a new install, 60 seconds after the last signals, so both agents
        // wait for a signal through the new port.
        EXPECT_EQ(preferences.installedAt(agent), clock.now());
        EXPECT_EQ(model->status(agent), IntegrationStatus::awaitingActivation(Activation::immediate));
    }
    EXPECT_EQ(readFile(hookFile(Agent::codex)), "damaged");
    EXPECT_EQ(model->lastError(), std::nullopt);

    // Without a pending move a port change only recomputes.
    model->setPort(oldPort);
    EXPECT_EQ(model->status(Agent::claude), IntegrationStatus::needsRepair());
    EXPECT_EQ(readFile(hookFile(Agent::claude)), withHooks(Agent::claude, newPort));
}

// Files written before the catalogue gained an event lack it: repair, or the next port move, completes
// them.
TEST_F(IntegrationsModelTest, HooksOfAnOlderCatalogueNeedRepairUntilRewritten)
{
    makeFolders();
    // The first seven entries play the part of the older catalogue. The assertion after it pins
    // the seventh, so that a reordered catalogue is noticed here.
    const GroupedJSONHooks older(SignalSource::agent(Agent::claude), HookCatalog::claude.first(7));
    ASSERT_EQ(HookCatalog::claude[6].name, "StopFailure");
    writeFile(hookFile(Agent::claude), bytesOf(older.install(oldPort, std::nullopt)));
    preferences.setEnabled(Agent::claude, true);
    model->setPort(oldPort);
    EXPECT_EQ(model->status(Agent::claude), IntegrationStatus::needsRepair());

    model->setPendingPortMove(true);
    // A move installs from the current catalogue, so it adds the missing events along with the new
    // port.
    model->setPort(newPort);
    EXPECT_EQ(readFile(hookFile(Agent::claude)), withHooks(Agent::claude, newPort));
    EXPECT_EQ(model->status(Agent::claude), IntegrationStatus::awaitingActivation(Activation::immediate));

    // Puts the shorter list back, this time with the right port, to go the other way: repair
    // through install().
    writeFile(hookFile(Agent::claude), bytesOf(older.install(newPort, std::nullopt)));
    model->refresh();
    EXPECT_EQ(model->status(Agent::claude), IntegrationStatus::needsRepair());
    model->install(Agent::claude, model->plan(Agent::claude));
    EXPECT_EQ(readFile(hookFile(Agent::claude)), withHooks(Agent::claude, newPort));
    EXPECT_EQ(model->status(Agent::claude), IntegrationStatus::awaitingActivation(Activation::immediate));
}

TEST_F(IntegrationsModelTest, AMoveCreatesNoFileAndReportsFailuresPerAgent)
{
    makeFolders();
    model->setPort(oldPort);
    model->install(Agent::claude, model->plan(Agent::claude));
    model->install(Agent::cursor, model->plan(Agent::cursor));
    // Claude is still enabled but its file is gone. A move brings existing hooks up to date and
    // must not create the file again, nor report its absence as an error.
    fs::remove(hookFile(Agent::claude));
    // A lone brace cannot be parsed, so Cursor's rewrite fails, and the error names that agent.
    writeFile(hookFile(Agent::cursor), "{");

    model->setPendingPortMove(true);
    model->setPort(newPort);
    EXPECT_FALSE(exists(hookFile(Agent::claude)));
    ASSERT_TRUE(model->lastError());
    EXPECT_TRUE(model->lastError()->starts_with("Could not connect Cursor: ")) << *model->lastError();
}

// --- Removal ---

TEST_F(IntegrationsModelTest, RemovalKeepsTheUsersFileAndDeletesOnlyOurOwnSkeleton)
{
    makeFolders();
    const std::string claudeBefore = "{\n  \"model\": \"opus\"\n}\n";
    writeFile(hookFile(Agent::claude), claudeBefore);
    const std::string emptyBefore = "{}\n";
    // Has no hooks in it, so Codex's hooks go to hooks.json. This file must come through install
    // and removal unchanged.
    writeFile(configTOML(), "model = \"o3\"\n");
    model->setPort(oldPort);
    for (Agent agent : Agent::allCases)
        model->install(agent, model->plan(agent));
    // Claude's file existed before the install, so there is a backup for the removal to clear
    // away.
    ASSERT_TRUE(exists(backupOf(hookFile(Agent::claude))));

    // The agents' files as they were before our first install come back, and the backup goes.
    model->uninstall(Agent::claude);
    EXPECT_EQ(inspect(Agent::claude, hookFile(Agent::claude)), HookInspection{});
    // Checked by content and not byte for byte: none of our hooks are left and the user's setting
    // is still there.
    EXPECT_NE(readFile(hookFile(Agent::claude)).find("\"opus\""), std::string::npos);
    EXPECT_FALSE(exists(backupOf(hookFile(Agent::claude))));
    EXPECT_FALSE(preferences.isEnabled(Agent::claude));
    // Removal clears the install date as well as the enabled flag, so a later install starts with
    // a date of its own.
    EXPECT_FALSE(preferences.installedAt(Agent::claude));
    EXPECT_EQ(model->status(Agent::claude), IntegrationStatus::off());

    // Files our install created, left with nothing but a skeleton, are deleted.
    model->uninstall(Agent::cursor);
    EXPECT_FALSE(exists(hookFile(Agent::cursor)));
    model->uninstall(Agent::codex);
    EXPECT_FALSE(exists(hookFile(Agent::codex)));
    EXPECT_EQ(readFile(configTOML()), "model = \"o3\"\n");
    EXPECT_TRUE(model->removalFailed().empty());
    EXPECT_EQ(model->lastError(), std::nullopt);

    // A file that held a bare object before the install is kept, even when only that is left.
    writeFile(hookFile(Agent::cursor), emptyBefore);
    model->install(Agent::cursor, model->plan(Agent::cursor));
    model->uninstall(Agent::cursor);
    EXPECT_TRUE(exists(hookFile(Agent::cursor)));
    EXPECT_EQ(inspect(Agent::cursor, hookFile(Agent::cursor)), HookInspection{});
    EXPECT_FALSE(exists(backupOf(hookFile(Agent::cursor))));
}

TEST_F(IntegrationsModelTest, RemovalFromAFileWithoutOurHooksTouchesNothing)
{
    makeFolders();
    const std::string theirs = R"({"model": "opus"})";
    writeFile(hookFile(Agent::claude), theirs);
    // A removal that works deletes the backup. Here there is nothing of ours to remove, so the
    // older backup has to stay, just like the file.
    writeFile(backupOf(hookFile(Agent::claude)), "earlier");
    preferences.setEnabled(Agent::claude, true);
    // No port has been set in this test: removal does not need one.
    model->uninstall(Agent::claude);
    EXPECT_EQ(readFile(hookFile(Agent::claude)), theirs);
    EXPECT_EQ(readFile(backupOf(hookFile(Agent::claude))), "earlier");
    EXPECT_FALSE(preferences.isEnabled(Agent::claude));
}

TEST_F(IntegrationsModelTest, ALinkedHookFileIsRewrittenThroughItsLinkNeverDeleted)
{
    makeFolders();
    const fs::path dotfile = home / "dotfiles" / "cursor-hooks.json";
    fs::create_directories(dotfile.parent_path());
    // The file behind the link does not exist yet, so the link leads nowhere and the install has
    // to create its target.
    fs::create_symlink(dotfile, hookFile(Agent::cursor));
    model->setPort(oldPort);
    model->install(Agent::cursor, model->plan(Agent::cursor));
    ASSERT_TRUE(exists(dotfile));
    ASSERT_EQ(inspect(Agent::cursor, hookFile(Agent::cursor)).installedEvents.size(),
              HookCatalog::cursor.size());

    model->uninstall(Agent::cursor);
    // symlink_status looks at the link and not at what it points to. Our install created the file,
    // and an ordinary one would be deleted at this point; a linked one is only emptied of our
    // hooks.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(hookFile(Agent::cursor))));
    EXPECT_EQ(fs::read_symlink(hookFile(Agent::cursor)), dotfile);
    EXPECT_EQ(inspect(Agent::cursor, hookFile(Agent::cursor)), HookInspection{}) << "read through the link";
    EXPECT_EQ(model->lastError(), std::nullopt);
    EXPECT_EQ(model->status(Agent::cursor), IntegrationStatus::off());
}

TEST_F(IntegrationsModelTest, AFailedRemovalIsRememberedAndItsHooksAreNotAdopted)
{
    makeFolders();
    model->setPort(oldPort);
    model->install(Agent::codex, model->plan(Agent::codex)); // hooks.json, ours alone
    // Hand-written hooks of ours outside the managed block cannot be removed for the user.
    writeFile(configTOML(), "[[hooks.Stop]]\n[[hooks.Stop.hooks]]\ncommand = \"curl -s "
                            "http://127.0.0.1:49137/vantorel/v1/codex/Stop\"\n");

    // Both candidate files are worked through in turn. hooks.json is cleaned first and stays so
    // when config.toml then refuses, which makes the removal as a whole a failure.
    model->uninstall(Agent::codex);
    EXPECT_FALSE(exists(hookFile(Agent::codex))) << "the first candidate was already cleaned";
    EXPECT_EQ(model->removalFailed(), std::set<Agent::Value>{Agent::codex});
    ASSERT_TRUE(model->lastError());
    EXPECT_TRUE(
        model->lastError()->starts_with("Could not remove the hooks from Codex: The settings file has an "
                                        "unexpected shape (config.toml has Stayvant hooks outside"))
        << *model->lastError();
    // The hooks left in config.toml keep the agent at needing repair. They are not adopted because
    // the failure is remembered; otherwise this refresh would switch on again what the user has
    // just switched off.
    EXPECT_EQ(model->status(Agent::codex), IntegrationStatus::needsRepair());
    EXPECT_FALSE(preferences.isEnabled(Agent::codex)) << "not adopted";

    // Forgetting leaves it as it is; a removal that works ends the memory of the failure.
    model->forget(Agent::codex);
    EXPECT_FALSE(preferences.isEnabled(Agent::codex));
    fs::remove(configTOML());
    // With the file gone there is nothing left to remove, and that counts as a removal that
    // worked.
    model->uninstall(Agent::codex);
    EXPECT_TRUE(model->removalFailed().empty());
    EXPECT_EQ(model->lastError(), std::nullopt);
}

TEST_F(IntegrationsModelTest, ForgettingTouchesNoFileAndHooksStillThereAreAdoptedAgain)
{
    makeFolders();
    model->setPort(oldPort);
    model->install(Agent::claude, model->plan(Agent::claude));
    const std::string written = readFile(hookFile(Agent::claude));
    clock.advance(Seconds(5));
    // Forgetting drops what is stored and refreshes. The refresh finds the hooks still in the file
    // and adopts them, so the agent is enabled again with a date five seconds after the first.
    model->forget(Agent::claude);
    EXPECT_EQ(readFile(hookFile(Agent::claude)), written);
    EXPECT_TRUE(preferences.isEnabled(Agent::claude));
    EXPECT_EQ(preferences.installedAt(Agent::claude), clock.now());

    writeFile(hookFile(Agent::claude), "{}");
    // Now the file has no hooks to adopt. The result is off and not removed externally, because
    // forgetting has dropped the enabled flag.
    model->forget(Agent::claude);
    EXPECT_FALSE(preferences.isEnabled(Agent::claude));
    EXPECT_EQ(model->status(Agent::claude), IntegrationStatus::off());
}

// --- The sandboxed edition's access ---

TEST_F(IntegrationsModelTest, WithoutAccessAFolderNeedsItWhenEnabled)
{
    useSandbox();
    makeFolders();
    // Complete hooks for the right port, which would be adopted if the folder could be read.
    writeFile(hookFile(Agent::cursor), withHooks(Agent::cursor, oldPort));
    preferences.setEnabled(Agent::claude, true);
    model->setPort(oldPort);
    // Only an enabled agent asks for access. Cursor, which is not enabled, stays off without a
    // word about the folder.
    EXPECT_EQ(model->status(Agent::claude), IntegrationStatus::needsAccess());
    EXPECT_EQ(model->status(Agent::cursor), IntegrationStatus::off()) << "no access, no adoption";
    EXPECT_FALSE(preferences.isEnabled(Agent::cursor));
    EXPECT_EQ(model->installedPort(), std::nullopt);
    EXPECT_TRUE(model->needsSystemGrant());
    // A plan can be made without access; it carries the flag that says permission has to be given
    // first.
    EXPECT_TRUE(model->plan(Agent::claude)->needsSystemGrant);
}

TEST_F(IntegrationsModelTest, InstallAsksForAccessAndStopsWhenItIsNotGiven)
{
    useSandbox();
    makeFolders();
    model->setPort(oldPort);

    // Two layers: the outer one tells whether the callback has come, the inner one is the plan it
    // brought or nothing.
    std::optional<std::optional<InstallPlan>> answer;
    model->install(Agent::claude, model->plan(Agent::claude),
                   [&](std::optional<InstallPlan> fresh) { answer = fresh; });
    ASSERT_TRUE(panel->isOpen());
    // install() has returned with the panel open, and its answer is still due.
    EXPECT_FALSE(answer);
    EXPECT_EQ(panel->requests.back().message,
              "Select the ~/.claude folder to let Stayvant add its hooks to Claude "
              "Code.");
    // Closes the panel without a choice. That ends the install quietly: the callback comes with no
    // plan, and no error is set.
    panel->finish(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_EQ(model->lastError(), std::nullopt);
    EXPECT_FALSE(exists(hookFile(Agent::claude)));

    // Empties the outer layer, so that the next wait cannot be met by the first answer.
    answer.reset();
    model->install(Agent::claude, model->plan(Agent::claude),
                   [&](std::optional<InstallPlan> fresh) { answer = fresh; });
    // A folder was chosen, but not the agent's. Unlike a cancelled panel this leaves an error
    // naming both folders.
    panel->finish(home / "Desktop");
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_EQ(model->lastError(),
              "You selected ~/Desktop, but the hooks live in ~/.claude. Nothing was changed.");
    EXPECT_FALSE(exists(hookFile(Agent::claude)));
    EXPECT_FALSE(preferences.isEnabled(Agent::claude));
}

TEST_F(IntegrationsModelTest, AfterAGrantAPlanThatNoLongerHoldsIsGivenBackAndNothingIsWritten)
{
    useSandbox();
    makeFolders();
    model->setPort(oldPort);
    // The plan as the user saw and confirmed it, with the old port in its text.
    const std::optional<InstallPlan> confirmed = model->plan(Agent::cursor);

    std::optional<std::optional<InstallPlan>> answer;
    model->install(Agent::cursor, confirmed, [&](std::optional<InstallPlan> fresh) { answer = fresh; });
    model->setPort(newPort); // the listener moved while the panel was open
    panel->finish(folder(Agent::cursor));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    // The plan made anew after the grant says 49143 where the confirmed one says 49137. It is
    // handed back for confirmation instead of being written.
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->addedText, target(Agent::cursor).hookFormat().addedText(newPort));
    // The access is kept even though nothing was installed.
    EXPECT_FALSE((*answer)->needsSystemGrant);
    EXPECT_FALSE(exists(hookFile(Agent::cursor)));
    EXPECT_EQ(model->status(Agent::cursor), IntegrationStatus::off()) << "refreshed after the grant";

    // Confirmed again, the install goes ahead without asking.
    const InstallPlan fresh = **answer;
    model->install(Agent::cursor, fresh);
    EXPECT_EQ(readFile(hookFile(Agent::cursor)), withHooks(Agent::cursor, newPort));
    // Still the one request from the first attempt: the second install found the access in place
    // and finished before returning.
    EXPECT_EQ(panel->requests.size(), 1u);
}

TEST_F(IntegrationsModelTest, AfterAGrantTheSamePlanIsInstalledWithThePortReadBeforeTheWait)
{
    useSandbox();
    makeFolders();
    model->setPort(oldPort);
    bool done = false;
    // This plan was made without access and says that a grant is needed, which is no longer true
    // once the folder has been chosen. That difference alone must not count as a changed plan, so
    // the callback brings none.
    model->install(Agent::codex, model->plan(Agent::codex), [&](std::optional<InstallPlan> fresh) {
        EXPECT_FALSE(fresh);
        done = true;
    });
    panel->finish(folder(Agent::codex));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(readFile(hookFile(Agent::codex)), withHooks(Agent::codex, oldPort));
    EXPECT_EQ(model->status(Agent::codex), IntegrationStatus::awaitingActivation(Activation::approveInAgent));
}

TEST_F(IntegrationsModelTest, UninstallWithoutAccessTurnsOffAndLeavesTheHooks)
{
    useSandbox();
    makeFolders();
    writeFile(hookFile(Agent::cursor), withHooks(Agent::cursor, oldPort));
    preferences.setEnabled(Agent::cursor, true);
    model->setPort(oldPort);

    bool done = false;
    model->uninstall(Agent::cursor, [&] { done = true; });
    // Checked while the panel is still open, before the question has an answer.
    EXPECT_FALSE(preferences.isEnabled(Agent::cursor)) << "turned off before asking";
    panel->finish(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(readFile(hookFile(Agent::cursor)), withHooks(Agent::cursor, oldPort));
    // Refused access is not a failed removal: the hooks stay in the file and no failure is
    // remembered.
    EXPECT_TRUE(model->removalFailed().empty());
    // The hooks are still there, but without access they cannot be read and so are not adopted
    // again.
    EXPECT_EQ(model->status(Agent::cursor), IntegrationStatus::off());
}

TEST_F(IntegrationsModelTest, RemoveAllGivesUpAccessWhereTheRemovalWorked)
{
    useSandbox();
    makeFolders();
    for (Agent agent : Agent::allCases)
        grantBeforehand(agent);
    model->setPort(oldPort);
    for (Agent agent : Agent::allCases)
        model->install(agent, model->plan(agent));
    // The comma after the end of the object makes the file invalid, so Claude's removal fails
    // while the other two work.
    writeFile(hookFile(Agent::claude), readFile(hookFile(Agent::claude)) + ",");

    bool done = false;
    // Access to all three folders was granted beforehand, so no panel opens and the callback comes
    // before the call returns.
    model->removeAll([&] { done = true; });
    ASSERT_TRUE(done);
    EXPECT_EQ(model->removalFailed(), std::set<Agent::Value>{Agent::claude});
    // Each removal clears the error of the one before; the run's failure is still shown at the end.
    ASSERT_TRUE(model->lastError());
    // Made with an empty reason, the message serves as the prefix that the real one must begin
    // with.
    EXPECT_TRUE(model->lastError()->starts_with(ShellStrings::integrationsRemoveFailed(Agent::claude, "")))
        << *model->lastError();
    // Access is kept where the removal failed, so another attempt can reach the folder without
    // asking again.
    EXPECT_TRUE(model->access().hasAccess(folder(Agent::claude)));
    EXPECT_FALSE(model->access().hasAccess(folder(Agent::cursor)));
    EXPECT_FALSE(model->access().hasAccess(folder(Agent::codex)));
    EXPECT_FALSE(exists(hookFile(Agent::cursor)));
    EXPECT_FALSE(exists(hookFile(Agent::codex)));
    // Includes Claude: the agent is switched off even though its hooks could not be removed.
    for (Agent agent : Agent::allCases)
        EXPECT_FALSE(preferences.isEnabled(agent));
}

} // namespace
