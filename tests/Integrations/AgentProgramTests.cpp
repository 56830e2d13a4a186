// The agents' own programs read what we write into their settings: Claude Code runs our hooks, and
// Codex lists them and keeps the user's trust in its own hooks across our rewrites.
#include "Core/Engine/Preferences.h"
#include "Core/Integrations/AgentIntegration.h"
#include "Core/Integrations/FolderAccess.h"
#include "Core/Integrations/IntegrationsModel.h"
#include "Core/Views/IntegrationsTabPresenter.h"
#include "Platform/UserDefaults.h"
#include "tests/App/ListenerFixture.h"
#include "tests/Listener/ServerHarness.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TemporaryFolder.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace fs = std::filesystem;
using namespace stayvant;
using namespace std::chrono_literals;
using nlohmann::json;
using stayvant::testing::FakeClock;
using stayvant::testing::readFile;
using stayvant::testing::ServerHarness;
using stayvant::testing::TemporaryFolder;
using stayvant::testing::processEventsFor;
using stayvant::testing::waitUntil;
using stayvant::testing::writeFile;

namespace {

// Installed by scripts/test.sh (npm ci in tests/Integrations/agents).
QString agentProgram(const char *name)
{
    // STAYVANT_SOURCE_DIR must hold the root of the checkout. When it is unset the path begins at
    // /tests, no program is found there, and installed() reports it as missing.
    return QString::fromLocal8Bit(qgetenv("STAYVANT_SOURCE_DIR"))
           + QStringLiteral("/tests/Integrations/agents/node_modules/.bin/") + QLatin1String(name);
}

// A missing program fails the test, saying how it is installed.
::testing::AssertionResult installed(const char *name)
{
    if (QFileInfo::exists(agentProgram(name)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << name << " is not installed; scripts/test.sh installs it with npm ci in tests/Integrations/agents";
}

// The agent's program in a home of its own, offline, with nothing of this machine's settings.
void prepare(QProcess &process, const char *name, const fs::path &home, const QStringList &environment)
{
    // This environment starts empty and replaces the inherited one, so a variable of the test's
    // own process, such as a login token or CODEX_HOME, reaches the agent only if it is put in
    // here.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    // Entries have the form NAME=value and are split at the first equals sign, so a value may hold
    // more of them. They go in last and would replace PATH or HOME if they named it.
    for (const QString &entry : environment) {
        const auto equals = entry.indexOf(QLatin1Char('='));
        env.insert(entry.left(equals), entry.mid(equals + 1));
    }
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QString::fromStdString(home.string()));
    process.setProgram(agentProgram(name));
}

// Claude Code without a login, run to its end; what it printed on standard error. It is waited for
// without polling: its hooks run in sessions of their own, which a poller on busy cores can starve.
std::string runClaude(const fs::path &home)
{
    QProcess program;
    prepare(program, "claude", home,
            {QStringLiteral("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1"),
             QStringLiteral("DISABLE_AUTOUPDATER=1")});
    program.setArguments({QStringLiteral("-p"), QStringLiteral("hello")});
    // With the null device a read of standard input ends at once; a pipe left open could keep the
    // program waiting for more of the prompt.
    program.setStandardInputFile(QProcess::nullDevice());
    program.start();
    EXPECT_TRUE(program.waitForFinished(60'000)) << "Claude Code hung";
    // The expectation above does not end the function, so a run that timed out is killed and
    // waited for here. What it had printed until then is still returned and shows up in the
    // caller's messages.
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    }
    return program.readAllStandardError().toStdString();
}

// The listener starts first because its port goes into the hooks' commands. The settings come
// straight from the hook format, without the model, and then a real run has to accept them and
// post to the listener.
TEST(ClaudeCode, AcceptsAndRunsEveryHookWeWrite)
{
    ASSERT_TRUE(installed("claude"));
    ServerHarness listener;
    const std::optional<std::uint16_t> port = listener.startOnFreePort();
    ASSERT_TRUE(port);

    TemporaryFolder home;
    const AgentIntegration claude = AgentIntegration::forAgent(Agent::claude);
    const AgentIntegration::Target target = claude.defaultTarget(claude.folder(home.path()));
    // The nullopt says there is no settings text to merge with. The result is a variant, and its
    // string is the complete new file; a refusal has no string and stops at the next assertion.
    const HookFileResult settings = target.hookFormat().install(*port, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<std::string>(settings));
    fs::create_directories(target.file.parent_path());
    writeFile(target.file, std::get<std::string>(settings));

    // Without a login it submits the prompt, fails the turn and ends the session: hooks run.
    const std::string err = runClaude(home.path());
    // Claude Code can pass over some entries and still run the rest, so the posts checked below
    // would not reveal a rejected hook. This message does.
    EXPECT_EQ(err.find("settings entries were skipped"), std::string::npos) << err;

    // It sends UserPromptSubmit before the turn and SessionEnd at its end, and may exit before the
    // post of StopFailure is out.
    std::set<std::string> posted;
    // The set gathers paths over repeated looks, so repeated posts count once. The result of the
    // wait is ignored on purpose: the two expectations after it say which post is missing and show
    // what the program printed.
    waitUntil([&] {
        for (const HTTPRequest &request : listener.requests())
            posted.insert(request.path);
        return posted.contains("/vantorel/v1/claude/UserPromptSubmit")
               && posted.contains("/vantorel/v1/claude/SessionEnd");
    });
    EXPECT_TRUE(posted.contains("/vantorel/v1/claude/UserPromptSubmit")) << err;
    EXPECT_TRUE(posted.contains("/vantorel/v1/claude/SessionEnd")) << err;
    std::set<std::string> catalogue;
    for (const HookEvent &event : HookCatalog::claude)
        catalogue.insert("/vantorel/v1/claude/" + std::string(event.name));
    // The check goes one way: what was posted must be in the catalogue, but one short run need not
    // trigger the whole catalogue. UserPromptSubmit with SessionEnd passes, while a path for an
    // uncatalogued event fails. std::ranges::includes needs sorted ranges, which the two sets are.
    EXPECT_TRUE(std::ranges::includes(catalogue, posted));
}

// Codex's app server over standard input and output, one JSON-RPC message per line.
class CodexAppServer
{
public:
    // Starting is not waited for or checked here. A program that fails to start shows up in the
    // first request(), which finds the process not running and returns a failure.
    explicit CodexAppServer(const fs::path &home)
    {
        prepare(m_process, "codex", home,
                {QStringLiteral("CODEX_HOME=") + QString::fromStdString((home / ".codex").string())});
        m_process.setArguments({QStringLiteral("app-server")});
        m_process.start();
    }
    // Closing standard input is how the server learns that no more messages come. It gets ten
    // seconds to leave before it is killed, and the last wait collects a killed process. If it had
    // already ended, the first wait returns false and the kill does nothing.
    ~CodexAppServer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10'000))
            m_process.kill();
        m_process.waitForFinished();
    }

    // The response's result, or a "failure" member with what went wrong.
    json request(const std::string &method, const json &params)
    {
        // Ids count up from 1, and request() returns only with its own answer or a failure, so
        // there is one request under way at a time.
        const int id = ++m_lastID;
        send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
        for (;;) {
            // Output arrives in pieces, so a line is read only once its newline is there. Buffered
            // lines are used up before the state is looked at, which keeps an answer sent just
            // before the server exits. The 60 seconds apply to each wait for new data, not to the
            // request as a whole.
            while (!m_process.canReadLine()) {
                if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(60'000))
                    return {{"failure", "no answer to " + method + ": "
                                            + m_process.readAllStandardError().toStdString()}};
            }
            // The last argument turns parse exceptions off: a line that is not JSON becomes a
            // discarded value, fails is_object() and is passed over.
            const json message = json::parse(m_process.readLine().toStdString(), nullptr, false);
            // Notifications have no id, so value() gives null, which does not equal the number.
            // They and answers to other ids are dropped, and the loop reads on.
            if (message.is_object() && message.value("id", json()) == id) {
                if (message.contains("error"))
                    return {{"failure", message["error"].dump()}};
                // An answer without a result becomes an empty object. It has no "failure" member,
                // so callers take it as success.
                return message.value("result", json::object());
            }
        }
    }
    void notify(const std::string &method) { send({{"jsonrpc", "2.0"}, {"method", method}}); }

private:
    void send(const json &message)
    {
        // dump() without an indent writes no line breaks and escapes those inside strings, so a
        // message stays on one line. The wait pushes the bytes out now, since no event loop runs
        // here to do it later.
        m_process.write(QByteArray::fromStdString(message.dump() + "\n"));
        m_process.waitForBytesWritten();
    }

    QProcess m_process;
    int m_lastID = 0;
};

// One hook as hooks/list reports it. The test fills it by position, so the order of the fields
// must match the braces in list(). The key and hash go back to Codex when the hook is approved.
struct ListedHook
{
    std::string key;
    std::string command;
    std::string trust;
    std::string hash;
};

// The user's hook, our hooks and Codex's trust records share one config.toml here. The test
// approves the hooks through Codex, moves ours to a new port and then uninstalls them, asking the
// same running server after each rewrite whether the user's hook is still trusted.
TEST(Codex, TheUsersTrustedHookStaysTrustedWhenOurHooksMoveAndGo)
{
    ASSERT_TRUE(installed("codex"));
    TemporaryFolder home;
    const fs::path config = home / ".codex/config.toml";
    fs::create_directories(config.parent_path());
    // A hook already in config.toml makes that file the target for ours as well; without one they
    // would go into hooks.json, away from the trust records.
    writeFile(config, "model = \"o3\"\n\n[[hooks.Stop]]\n[[hooks.Stop.hooks]]\ntype = \"command\"\n"
                      "command = \"echo user-stop\"\n");

    InMemoryUserDefaults defaults;
    FakeClock clock;
    Preferences preferences(defaults, clock.clock());
    IntegrationsModel model(std::make_unique<UnrestrictedFolderAccess>(), preferences, AgentFolders(home.path()));
    // Nothing listens on this port or on the later one: Codex is asked to list the hooks, not to
    // run them.
    model.setPort(49137);
    model.install(Agent::codex, model.plan(Agent::codex));
    ASSERT_EQ(model.lastError(), std::nullopt);
    ASSERT_NE(readFile(config).find(":49137/vantorel/v1/codex/Stop"), std::string::npos)
        << "our hooks go into config.toml beside the user's";

    CodexAppServer codex(home.path());
    ASSERT_FALSE(codex.request("initialize", {{"clientInfo", {{"name", "stayvant-test"}, {"version", "1"}}}})
                     .contains("failure"));
    codex.notify("initialized");
    // The checks inside are EXPECT because a fatal ASSERT needs a function that returns void, and
    // this one returns the hooks. After a failed request the list is empty, and the size or trust
    // checks that follow fail too.
    auto list = [&] {
        const json result = codex.request("hooks/list", {{"cwds", {home.path().string()}}});
        std::vector<ListedHook> hooks;
        EXPECT_TRUE(result.contains("data")) << result.dump();
        for (const json &entry : result.value("data", json::array())) {
            EXPECT_EQ(entry["errors"], json::array()) << entry.dump();
            for (const json &hook : entry["hooks"])
                hooks.push_back(
                    {hook["key"], hook.value("command", ""), hook["trustStatus"], hook["currentHash"]});
        }
        return hooks;
    };
    auto userHook = [](const std::vector<ListedHook> &hooks) -> std::string {
        // The hook is found by its exact command, as its key might change when the file is
        // rewritten. "missing" tells a lost hook from one that is still there but no longer
        // trusted.
        const auto found = std::ranges::find(hooks, "echo user-stop", &ListedHook::command);
        return found == hooks.end() ? "missing" : found->trust;
    };

    // The user approves every hook in Codex, which records its trust at the end of config.toml.
    std::vector<ListedHook> hooks = list();
    // The one extra hook is the user's own.
    ASSERT_EQ(hooks.size(), HookCatalog::codex.size() + 1);
    for (const ListedHook &hook : hooks) {
        // The quotes around the key keep it one segment of the path even if it contains dots.
        // Writing back the hash Codex itself reported is what marks the hook as trusted.
        const json written =
            codex.request("config/value/write", {{"keyPath", "hooks.state.\"" + hook.key + "\".trusted_hash"},
                                                 {"mergeStrategy", "replace"},
                                                 {"value", hook.hash}});
        ASSERT_FALSE(written.contains("failure")) << written.dump();
    }
    ASSERT_NE(readFile(config).find("[hooks.state."), std::string::npos);
    EXPECT_EQ(userHook(list()), "trusted");

    // The pending move is announced before the port changes. There is no second install, so the
    // new port found below comes from these two calls.
    model.setPendingPortMove(true);
    model.setPort(49143);
    ASSERT_EQ(model.lastError(), std::nullopt);
    hooks = list();
    EXPECT_EQ(userHook(hooks), "trusted") << readFile(config);
    std::size_t moved = 0;
    // The comparison adds 1 for a match and 0 otherwise. The user's command has no such address,
    // so a single hook of ours left on 49137 would make the count one short of the catalogue.
    for (const ListedHook &hook : hooks)
        moved += hook.command.find("127.0.0.1:49143/vantorel/v1/codex/") != std::string::npos;
    EXPECT_EQ(moved, HookCatalog::codex.size()) << readFile(config);

    model.uninstall(Agent::codex);
    ASSERT_EQ(model.lastError(), std::nullopt);
    hooks = list();
    ASSERT_EQ(hooks.size(), 1u) << readFile(config);
    EXPECT_EQ(userHook(hooks), "trusted") << readFile(config);
}

// What Turn On… writes for a port, in a home of the test's: the model's install of its own plan.
class AgentHome
{
public:
    explicit AgentHome(std::uint16_t port)
    {
        // The agents' folders exist before the model is asked for anything, and tests place the
        // user's own files, such as config.toml, directly in them.
        for (Agent agent : Agent::allCases)
            fs::create_directories(AgentIntegration::forAgent(agent).folder(home.path()));
        model.setPort(port);
    }
    void turnOn(Agent agent)
    {
        model.install(agent, model.plan(agent));
        // A fatal failure leaves turnOn() but not the test that called it, which goes on with the
        // failure recorded.
        ASSERT_EQ(model.lastError(), std::nullopt);
    }
    // Serves the Claude Code and Cursor tests. The Codex tests build their paths from the folder,
    // since there the target is hooks.json or config.toml depending on what the user has.
    fs::path file(Agent agent) const
    {
        const AgentIntegration integration = AgentIntegration::forAgent(agent);
        return integration.defaultTarget(integration.folder(home.path())).file;
    }

    // The order of these members matters: preferences refers to defaults and clock, and model to
    // preferences and the path of home. They are built from top to bottom and destroyed in
    // reverse, so what model uses outlives it.
    TemporaryFolder home;
    InMemoryUserDefaults defaults;
    FakeClock clock;
    Preferences preferences{defaults, clock.clock()};
    IntegrationsModel model{std::make_unique<UnrestrictedFolderAccess>(), preferences, AgentFolders(home.path())};
};

// The hooks are silenced in two ways, first by the user's switch and then by our uninstall. One
// listener watches both runs, and its count is checked once at the end.
TEST(ClaudeCode, HooksSwitchedOffInItsSettingsOrTurnedOffByUsPostNothing)
{
    ASSERT_TRUE(installed("claude"));
    ServerHarness listener;
    const std::optional<std::uint16_t> port = listener.startOnFreePort();
    ASSERT_TRUE(port);
    AgentHome agents(*port);
    agents.turnOn(Agent::claude);

    // The user switches every hook off in Claude Code's own settings.
    const fs::path settings = agents.file(Agent::claude);
    json edited = json::parse(readFile(settings));
    edited["disableAllHooks"] = true;
    writeFile(settings, edited.dump(2));
    // The file was edited behind the model's back, so it must read it again before its status can
    // show the switch.
    agents.model.refresh();
    EXPECT_EQ(agents.model.status(Agent::claude), IntegrationStatus::disabledInAgent());
    std::string err = runClaude(agents.home.path());
    EXPECT_EQ(err.find("settings entries were skipped"), std::string::npos) << err;

    // Switched on again and turned off by us.
    edited.erase("disableAllHooks");
    // With the switch gone, the file is again what turnOn() wrote. Left in, it would silence the
    // second run by itself and hide an uninstall that removed nothing.
    writeFile(settings, edited.dump(2));
    agents.model.uninstall(Agent::claude);
    ASSERT_EQ(agents.model.lastError(), std::nullopt);
    err = runClaude(agents.home.path());
    // A post still on its way would arrive within the hook's one-second limit.
    processEventsFor(1500ms);
    // The count was never reset, so zero covers both runs, though the text shown on failure is
    // from the second.
    EXPECT_EQ(listener.requestCount(), 0u) << err;
}

TEST(Codex, EitherTargetListsOurFiveHooksAndTurnOffLeavesOnlyTheUsers)
{
    ASSERT_TRUE(installed("codex"));
    // Without a config.toml the hooks go into hooks.json and the user has none of their own. With
    // a hook in config.toml ours go beside it, and that one hook must be listed both before and
    // after the uninstall.
    const struct
    {
        const char *name;
        std::optional<std::string> config; // config.toml before Turn On…
        const char *file;
        std::size_t usersHooks;
    } cases[] = {
        {"hooks.json", std::nullopt, "hooks.json", 0},
        {"config.toml beside the user's hook",
         "[[hooks.SessionStart]]\n[[hooks.SessionStart.hooks]]\ntype = \"command\"\ncommand = \"echo user-start\"\n",
         "config.toml", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AgentHome agents(49137);
        const fs::path folder = AgentIntegration::forAgent(Agent::codex).folder(agents.home.path());
        // This has to come before plan(), which picks the target file by what the folder already
        // holds.
        if (c.config)
            writeFile(folder / "config.toml", *c.config);
        ASSERT_EQ(agents.model.plan(Agent::codex)->file, folder / c.file);
        agents.turnOn(Agent::codex);

        CodexAppServer codex(agents.home.path());
        ASSERT_FALSE(codex.request("initialize", {{"clientInfo", {{"name", "stayvant-test"}, {"version", "1"}}}})
                         .contains("failure"));
        codex.notify("initialized");
        auto list = [&] {
            const json result = codex.request("hooks/list", {{"cwds", {agents.home.path().string()}}});
            EXPECT_TRUE(result.contains("data")) << result.dump();
            std::vector<std::string> ours;
            std::size_t theirs = 0;
            for (const json &entry : result.value("data", json::array())) {
                EXPECT_EQ(entry.value("errors", json::array()), json::array()) << entry.dump();
                EXPECT_EQ(entry.value("warnings", json::array()), json::array()) << entry.dump();
                for (const json &hook : entry.value("hooks", json::array())) {
                    const std::string command = hook.value("command", "");
                    // A hook counts as ours by the path in its command, whatever its port. A wrong
                    // port is then caught by the next check instead of being counted as a user's
                    // hook.
                    if (command.find("/vantorel/v1/codex/") == std::string::npos) {
                        ++theirs;
                        continue;
                    }
                    EXPECT_NE(command.find("127.0.0.1:49137"), std::string::npos) << command;
                    // The name is taken from eventName, else event, else key. The tests below use
                    // just the number of entries, so an empty name would still count.
                    ours.push_back(hook.value("eventName", hook.value("event", hook.value("key", ""))));
                }
            }
            return std::pair(ours, theirs);
        };
        auto [ours, theirs] = list();
        EXPECT_EQ(ours.size(), HookCatalog::codex.size()) << readFile(folder / c.file);
        EXPECT_EQ(theirs, c.usersHooks);

        agents.model.uninstall(Agent::codex);
        ASSERT_EQ(agents.model.lastError(), std::nullopt);
        // std::tie assigns to the two names bound above, so the second listing replaces the first.
        std::tie(ours, theirs) = list();
        EXPECT_TRUE(ours.empty());
        EXPECT_EQ(theirs, c.usersHooks);
    }
}

TEST(Codex, HooksSwitchedOffInConfigTOMLAreOffForCodexAndForTheRow)
{
    ASSERT_TRUE(installed("codex"));
    AgentHome agents(49137);
    agents.turnOn(Agent::codex); // into hooks.json
    const fs::path folder = AgentIntegration::forAgent(Agent::codex).folder(agents.home.path());
    // Our hooks are in hooks.json, while the switch sits in a config.toml written afterwards. The
    // model must therefore look at both files to show the row as switched off.
    writeFile(folder / "config.toml", "model = \"o3\"\n\n[features]\nhooks = false\n");

    QProcess program;
    prepare(program, "codex", agents.home.path(), {});
    program.setArguments({QStringLiteral("features"), QStringLiteral("list")});
    program.start();
    // The process state changes through events of this thread, so the wait has to keep them
    // running. On a timeout the test ends here and the destructor of QProcess kills the program.
    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 60s)) << "Codex hung";
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    bool listed = false;
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        // The columns are padded with spaces. simplified() reduces each run to one, so "hooks   x
        // false" splits into three words, with the name first and the state last.
        const QStringList words = line.simplified().split(QLatin1Char(' '));
        if (words.value(0) == QLatin1String("hooks")) {
            listed = true;
            EXPECT_EQ(words.last(), QStringLiteral("false")) << line.toStdString();
        }
    }
    // Without this, output that has no hooks line at all would pass, because the loop would have
    // compared nothing.
    EXPECT_TRUE(listed) << out.toStdString() << program.readAllStandardError().toStdString();

    agents.model.refresh();
    EXPECT_EQ(agents.model.status(Agent::codex), IntegrationStatus::disabledInAgent());
}

// Cursor itself is not run, so the test checks the shape of the file we write.
TEST(Cursor, TurnOnWritesStrictJSONOfVersionOneWithACommandAndTimeoutPerHook)
{
    AgentHome agents(49137);
    agents.turnOn(Agent::cursor);
    const json file = json::parse(readFile(agents.file(Agent::cursor))); // strict: throws on any extension
    EXPECT_EQ(file["version"], 1);
    ASSERT_TRUE(file["hooks"].is_object());
    EXPECT_EQ(file["hooks"].size(), HookCatalog::cursor.size());
    for (const auto &[event, list] : file["hooks"].items()) {
        ASSERT_TRUE(list.is_array()) << event;
        for (const json &hook : list) {
            ASSERT_TRUE(hook.is_object()) << event;
            // Exactly two members, together with the two type checks below, rule out any further
            // key in a handler.
            EXPECT_EQ(hook.size(), 2u) << hook.dump();
            EXPECT_TRUE(hook["command"].is_string()) << hook.dump();
            EXPECT_TRUE(hook["timeout"].is_number()) << hook.dump();
        }
    }
}

// The lines the MCP section shows, put where each client keeps them, against the application's
// model listening on a port of its own.
class MCPSnippetChecks : public stayvant::testing::ModelTest
{
public:
    void SetUp() override
    {
        ModelTest::SetUp();
        // The programs started by run() get this same folder as their home. It is set before
        // make() so that the model is built for it too.
        home = folder.path();
        portPlan = stayvant::testing::freePorts(1);
        make().start();
        // The listener comes up some time after start(), and until then there is no port. The
        // snippets contain the port, so they can be built only after this wait.
        ASSERT_TRUE(waitUntil([&] { return model->port().has_value(); })) << "the listener did not start";
        snippets = IntegrationsTabPresentation::mcpSnippets(*model->port(), model->integrations().folders());
        // The tests pick snippets by position: 0 is Claude Code, 1 is Cursor and 2 is Codex.
        ASSERT_EQ(snippets.size(), 3u);
    }
    void TearDown() override
    {
        // A SetUp that failed early may have left no model. An existing one is shut down before
        // the base class clears up and before the temporary folder is removed with the fixture.
        if (model)
            model->shutdown();
        ModelTest::TearDown();
    }

    // Runs to its end while the model serves its requests; standard output and error together.
    std::string run(const char *program, const QStringList &arguments, const QStringList &environment = {})
    {
        QProcess process;
        prepare(process, program, home, environment);
        // bash is not among the agents' programs, so the path from prepare() is replaced. The
        // agents' folder goes to the front of PATH so that the "claude" in a snippet means the
        // installed test copy, not one of the machine's.
        if (std::string_view(program) == "bash") {
            process.setProgram(QStringLiteral("/bin/bash"));
            QProcessEnvironment env = process.processEnvironment();
            env.insert(QStringLiteral("PATH"), QFileInfo(agentProgram("claude")).path() + QLatin1Char(':')
                                                   + env.value(QStringLiteral("PATH")));
            process.setProcessEnvironment(env);
        }
        process.setArguments(arguments);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start();
        // The model answers the program from this process, so events must keep running while it
        // works. A blocking waitForFinished() would leave both sides waiting for each other.
        EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60s))
            << program << " hung";
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        return process.readAll().toStdString();
    }

    TemporaryFolder folder;
    std::vector<IntegrationsTabPresentation::Snippet> snippets;
};

TEST_F(MCPSnippetChecks, ClaudeCodeConnectsWithTheCommandShown)
{
    ASSERT_TRUE(installed("claude"));
    const QStringList quiet{QStringLiteral("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1"),
                            QStringLiteral("DISABLE_AUTOUPDATER=1")};
    // The shell runs the snippet as a user would in a terminal. Both runs share one home, so the
    // second one lists what the first one added.
    const std::string added = run("bash", {QStringLiteral("-c"), QString::fromStdString(snippets[0].command)}, quiet);
    const std::string listed = run("claude", {QStringLiteral("mcp"), QStringLiteral("list")}, quiet);
    EXPECT_NE(listed.find("stayvant: " + IntegrationsTabPresentation::mcpAddress(*model->port())), std::string::npos)
        << added << listed;
    // The line before shows that the address was stored; this one shows that Claude Code reached
    // the running model through it.
    EXPECT_NE(listed.find("\u2714 Connected"), std::string::npos) << added << listed;
}

TEST_F(MCPSnippetChecks, CodexReadsTheLinesShownAsAStreamingHTTPServer)
{
    ASSERT_TRUE(installed("codex"));
    fs::create_directories(home / ".codex");
    writeFile(home / ".codex/config.toml", "model = \"o3\"\n\n" + snippets[2].command + "\n");
    const std::string shown = run("codex", {QStringLiteral("mcp"), QStringLiteral("get"), QStringLiteral("stayvant")});
    // This transport name shows that Codex took the lines for a server reached by URL, not for a
    // command to start.
    EXPECT_NE(shown.find("streamable_http"), std::string::npos) << shown;
    EXPECT_NE(shown.find(IntegrationsTabPresentation::mcpAddress(*model->port())), std::string::npos) << shown;
}

TEST_F(MCPSnippetChecks, CursorsLinesAreJSONNamingTheServer)
{
    // parse() throws on anything that is not strict JSON, and an exception fails the test, so this
    // line is a check in itself.
    const json cursor = json::parse(snippets[1].command);
    EXPECT_EQ(cursor["mcpServers"]["stayvant"]["url"], IntegrationsTabPresentation::mcpAddress(*model->port()));
}

} // namespace
