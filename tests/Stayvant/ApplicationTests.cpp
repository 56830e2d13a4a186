// The real Stayvant binary on private buses (logind, a portal and UPower mocked), with a home of
// its own, driven by real clients: curl, zsh with the shell function, the official MCP client.

#include "Core/Listener/TerminalEndpoint.h"
#include "Platform/FileUserDefaults.h"
#include "Platform/ViewModuleLocation.h"
#include "LidHelperShared/LidHelper.h"
#include "tests/App/ListenerFixture.h"
#include "tests/LidHelper/HelperMachine.h"
#include "tests/Stayvant/ApplicationProcess.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TemporaryFolder.h"

#include <QDBusArgument>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/stat.h>

using namespace stayvant;
using namespace stayvant::testing;
using namespace std::chrono_literals;

namespace {

// The tests talk to the mocks themselves through this interface, to read what they recorded or to
// set how they answer.
const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
// Compared as a whole with what the mocks recorded, so it depends on the English set in
// applicationEnvironment().
const std::string agentReason = "An AI coding agent is working";

QString sourceDir()
{
    return QString::fromLocal8Bit(qgetenv("STAYVANT_SOURCE_DIR"));
}

// The peers are a base class, so the buses and mocks exist before the fixture's own members and
// are destroyed after them: the launched processes end while their buses are still there.
class ApplicationTest : public ::testing::Test, protected ApplicationPeers
{
protected:
    void SetUp() override
    {
        // A failure recorded in the constructor of apps does not stop the test. This check does,
        // since a fatal failure in SetUp keeps the test body from running.
        ASSERT_FALSE(apps.program().isEmpty());
        ASSERT_EQ(startPeers(), "");
        std::filesystem::create_directories(folder / "home/.config");
        // The port plan starts at the port last listened on: one that is free now, not a fixed one.
        port = stayvant::testing::freePorts(1).at(0);
        // The path matches the HOME and XDG_CONFIG_HOME that applicationEnvironment() sets. It is
        // written before any launch, so the process finds the port when it starts.
        FileUserDefaults(folder / "home/.config/Stayvant/settings.json")
            .set("listenerPort", std::int64_t(port));
    }

    QProcessEnvironment environment() const { return applicationEnvironment(folder.path()); }

    QProcess &launch(const QString &program = {}) { return apps.launch(environment(), program); }

    // A started process is not yet a listening one, so hooks posted straight after launch() could
    // be refused. Looking at the process's own sockets also proves that it, and not another
    // program, holds the port.
    QProcess &launchListening()
    {
        QProcess &app = launch();
        EXPECT_TRUE(waitUntil([&] { return listeningPorts(app.processId()).contains(port); }, 60s))
            << "the application did not listen on " << port;
        return app;
    }

    // The event name goes into both the body and the path: "Stop" is posted to
    // /vantorel/v1/claude/Stop. The session id is the same in each call, so a later "Stop" ends
    // what "UserPromptSubmit" began.
    CurlAnswer postHook(std::string_view event, std::vector<std::string> headers = {})
    {
        const nlohmann::json payload{
            {"session_id", "e2e-session"}, {"hook_event_name", event}, {"cwd", "/tmp"}};
        headers.push_back("Content-Type: application/json");
        return curl(port, "POST", "/vantorel/v1/claude/" + std::string(event), payload.dump(), headers);
    }

    QString url(const std::string &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(port) + QString::fromStdString(path);
    }

    // The reasons of the inhibitors logind holds.
    std::vector<std::string> logindReasons()
    {
        std::vector<std::string> reasons;
        for (const Inhibitor &inhibitor : logindInhibitors())
            reasons.push_back(inhibitor.why.toStdString());
        return reasons;
    }

    // "ListInhibitions" gives what is held now, "History" also what has been released since. Their
    // entries differ in shape, so the fields must be read in the order each method sends them.
    std::vector<std::string> portalReasons(const char *method = "ListInhibitions")
    {
        const QDBusMessage reply = portal->call(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                mockInterface, QLatin1String(method));
        std::vector<std::string> reasons;
        const QDBusArgument array = reply.arguments().value(0).value<QDBusArgument>();
        array.beginArray();
        while (!array.atEnd()) {
            array.beginStructure();
            // Compares the text; comparing the bare pointers would depend on where the literals
            // are stored.
            if (std::string_view(method) == "History") {
                QString reason;
                uint before = 0;
                array >> reason >> before;
                reasons.push_back(reason.toStdString());
            } else {
                QDBusObjectPath path;
                uint flags = 0;
                QString reason;
                array >> path >> flags >> reason;
                reasons.push_back(reason.toStdString());
            }
            array.endStructure();
        }
        array.endArray();
        return reasons;
    }

    // Exact equality asks for one inhibitor on each side: a second one, even with the same reason,
    // does not match. Both are polled together because the two services need not learn of the hold
    // at the same moment.
    bool heldFor(const std::string &reason)
    {
        return waitUntil(
            [&] { return logindReasons() == std::vector{reason} && portalReasons() == std::vector{reason}; });
    }
    bool released()
    {
        return waitUntil([&] { return logindReasons().empty() && portalReasons().empty(); });
    }

    // Declared before apps, which takes its path while being constructed. It is also destroyed
    // after apps, so the folder is still there while the processes are being killed.
    TemporaryFolder folder;
    ApplicationProcesses apps{folder.path()};
    std::uint16_t port = 0;
};

TEST_F(ApplicationTest, HookEventsHoldAndReleaseAndForeignOriginsAreRefused)
{
    launchListening();
    EXPECT_TRUE(logindReasons().empty());

    EXPECT_EQ(postHook("UserPromptSubmit").status, 204);
    EXPECT_TRUE(heldFor(agentReason)) << ::testing::PrintToString(logindReasons());

    // A web page's request never reaches the model: the session stays as it was.
    EXPECT_EQ(postHook("Stop", {"Origin: https://example.com"}).status, 403);
    // That nothing happens cannot be waited for, so a wrongly accepted "Stop" gets 300 ms to show
    // its effect before the hold is checked again.
    processEventsFor(300ms);
    EXPECT_EQ(logindReasons(), std::vector{agentReason});

    // The same event without the Origin header does release, which shows that the header alone
    // made the difference above.
    EXPECT_EQ(postHook("Stop").status, 204);
    EXPECT_TRUE(released()) << ::testing::PrintToString(logindReasons());
}

TEST_F(ApplicationTest, TheShellFunctionHoldsWhileItsCommandRuns)
{
    launchListening();
    // The script defines the function for this port and then uses it. Four seconds leave time to
    // see the hold while the command still runs.
    const std::string script = TerminalEndpoint::shellFunction(port) + "\nstayvant sleep 4\n";
    QProcess zsh;
    zsh.setProcessEnvironment(environment());
    // With -f zsh skips the user's startup files, so no function or alias from there can replace
    // the one under test.
    zsh.start(QStringLiteral("zsh"),
              {QStringLiteral("-f"), QStringLiteral("-c"), QString::fromStdString(script)});
    ASSERT_TRUE(zsh.waitForStarted());

    // The reason names the command without its arguments: "sleep", not "sleep 4".
    EXPECT_TRUE(heldFor("Running in a terminal: sleep")) << ::testing::PrintToString(logindReasons());
    // Shows that the hold was seen during the command and not after it.
    EXPECT_EQ(zsh.state(), QProcess::Running);
    ASSERT_TRUE(waitUntil([&] { return zsh.state() == QProcess::NotRunning; }, 30s));
    // The function call is the script's last command, so this is the status the function returned
    // after running sleep.
    EXPECT_EQ(zsh.exitCode(), 0);
    EXPECT_TRUE(released()) << ::testing::PrintToString(logindReasons());
}

TEST_F(ApplicationTest, TheOfficialMCPClientHoldsAndReleases)
{
    const QString client = sourceDir() + QStringLiteral("/tests/Listener/mcp-client");
    ASSERT_TRUE(QFile::exists(client + QStringLiteral("/node_modules/@modelcontextprotocol/sdk")))
        << "the MCP client is not installed; scripts/test.sh installs it";
    launchListening();

    QProcess node;
    // Lets node find client.mjs by its bare name and the SDK in node_modules beside it.
    node.setWorkingDirectory(client);
    node.start(QStringLiteral("node"), {QStringLiteral("client.mjs"), url("/mcp")});
    ASSERT_TRUE(waitUntil([&] { return node.state() == QProcess::NotRunning; }, 60s));
    ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    std::string out = node.readAllStandardOutput().toStdString();
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    // The result is the last line; anything before it is skipped. For "log\n{}" the newline is at
    // 3, so parsing starts at 4. With a single line nothing is found, and npos + 1 wraps to 0,
    // which takes the whole text. Parsing without exceptions turns bad output into a value that is
    // no object, so the next check can print it.
    const nlohmann::json seen = nlohmann::json::parse(out.substr(out.find_last_of('\n') + 1), nullptr, false);
    ASSERT_TRUE(seen.is_object()) << out;
    EXPECT_EQ(seen["keptAwake"]["isError"], false);
    // Taken from the status the client itself fetched, so it counts the holds while its session
    // was open. By now the client has exited, and a current list could already be empty.
    EXPECT_EQ(seen["status"]["structuredContent"]["mcpHolds"].size(), 1u);

    // Held for the client while its session lasted, released when it let go.
    EXPECT_EQ(portalReasons("History"),
              std::vector<std::string>{"Kept awake at the request of End-to-end client"});
    EXPECT_TRUE(released()) << ::testing::PrintToString(logindReasons());
}

// Without a display, each says on standard error what it does.
TEST_F(ApplicationTest, ASecondLaunchHandsOverAndACopyElsewhereWaitsItsTurn)
{
    // Test builds have no update key: each copy that starts says so first.
    const std::string keyLine = "Stayvant: UpdatePublicKey is missing or invalid; updates are off in this build.\n";
    // Built here because the port is chosen in SetUp. The outputs are compared whole, so an
    // unexpected line, such as a library's warning, also fails the test.
    const std::string listeningLine =
        "Stayvant is listening on 127.0.0.1:" + std::to_string(port) + " — Ctrl+C to stop\n";
    const std::string anotherCopyText =
        "Stayvant is already running\nAnother copy of Stayvant is already running and receiving signals "
        "from your agents. This copy stays idle and does not change any agent settings.\n";

    QProcess &first = launchListening();
    EXPECT_TRUE(waitUntil([&] { return apps.errorOutput(first) == keyLine + listeningLine; }))
        << apps.errorOutput(first);

    // Same path as the first, so it hands over and exits. Its empty error output shows that it
    // leaves before even the key line is written.
    QProcess &second = launch();
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(apps.errorOutput(second), "");
    EXPECT_EQ(first.state(), QProcess::Running);

    // The same program installed at another path is another copy: it stays idle...
    QProcess &copy = launch(apps.installElsewhere(folder / "elsewhere"));
    EXPECT_TRUE(waitUntil([&] { return apps.errorOutput(copy) == keyLine + anotherCopyText; }, 30s))
        << apps.errorOutput(copy);
    EXPECT_EQ(copy.state(), QProcess::Running);
    // Checks for no port at all, so a copy that quietly moved to another port would fail here too.
    EXPECT_TRUE(listeningPorts(copy.processId()).empty());

    // ...until the first one is gone, when it takes over.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    // The same port is expected because both copies run with the same home and settings.
    EXPECT_TRUE(waitUntil([&] { return listeningPorts(copy.processId()).contains(port); }, 30s));
    EXPECT_EQ(postHook("UserPromptSubmit").status, 204);
    EXPECT_TRUE(heldFor(agentReason)) << ::testing::PrintToString(logindReasons());
    EXPECT_TRUE(waitUntil([&] { return apps.errorOutput(copy) == keyLine + anotherCopyText + listeningLine; }))
        << apps.errorOutput(copy);
}

// Headless, a port conflict is told with what to do about it, and the port is taken once it is free.
TEST_F(ApplicationTest, AHeadlessRunTellsOfAPortConflictAndListensOnceThePortIsFree)
{
    // Another program holds the port the shell function posts to.
    auto holder = std::make_unique<HeldPort>();
    // Replaces the port from SetUp, so that postHook() and the checks below look at the contested
    // one. The settings file must be rewritten to match before the launch.
    port = holder->port;
    FileUserDefaults settings(folder / "home/.config/Stayvant/settings.json");
    settings.set("listenerPort", std::int64_t(port));
    settings.set("terminalEnabled", true);
    settings.set("terminal.port", std::int64_t(port));

    const std::string keyLine = "Stayvant: UpdatePublicKey is missing or invalid; updates are off in this build.\n";
    const std::string p = std::to_string(port);
    const std::string conflictText =
        "Port " + p + " is used by another program, so your terminal commands cannot reach Stayvant. After moving "
        "to another port, copy the function into ~/.zshrc again.\nTo resolve it, quit the program that uses port "
        + p + " (ss -ltnp names it): Stayvant tries the port again and listens on it as soon as it is free. Or stop "
        "Stayvant (Ctrl+C), start it on a desktop and choose \u201CUse Another Port\u201D in its menu.\n";
    QProcess &app = launch();
    ASSERT_TRUE(waitUntil([&] { return apps.errorOutput(app) == keyLine + conflictText; }, 30s))
        << apps.errorOutput(app);
    // Being told of the conflict is not enough: the process must not have settled on another port
    // meanwhile.
    EXPECT_TRUE(listeningPorts(app.processId()).empty());

    // Destroying the holder frees the port; that is why it is kept by pointer and not as a plain
    // local.
    holder.reset();
    EXPECT_TRUE(waitUntil([&] { return listeningPorts(app.processId()).contains(port); }, 30s));
    EXPECT_EQ(postHook("UserPromptSubmit").status, 204);
    // The kept output only grows, so the expected text is everything since the start. It holds the
    // conflict once, which means that repeated tries do not repeat the message.
    EXPECT_TRUE(waitUntil([&] {
        return apps.errorOutput(app)
               == keyLine + conflictText + "Stayvant is listening on 127.0.0.1:" + p + " — Ctrl+C to stop\n";
    })) << apps.errorOutput(app);
}

// Headless, the view module is never loaded, even where the program would find it: no Qt Quick, no
// QML engine in the process.
TEST_F(ApplicationTest, AHeadlessRunMapsNoViewLibraries)
{
    const std::filesystem::path program = apps.program().toStdString();
    const std::filesystem::path built = std::filesystem::path(ApplicationProcesses::builtProgram().toStdString()).parent_path()
                                        / ViewModuleLocation::fileName();
    ASSERT_TRUE(std::filesystem::exists(built)) << "the view module is not built: " << built;
    // The program runs from the test's folder, away from the build, so the module is placed beside
    // it. The next check confirms that the lookup finds it there; otherwise its absence from the
    // process would prove nothing.
    std::filesystem::copy_file(built, program.parent_path() / ViewModuleLocation::fileName());
    ASSERT_EQ(ViewModuleLocation::find(program.parent_path()), program.parent_path() / ViewModuleLocation::fileName());

    // Waiting until it listens lets startup get that far before the maps are read; they show only
    // what is mapped at that moment.
    QProcess &app = launchListening();
    QFile maps(QStringLiteral("/proc/%1/maps").arg(app.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly)) << maps.errorString().toStdString();
    const QString mapped = QString::fromUtf8(maps.readAll());
    // Guards the checks below, which look for absence and would all pass on an empty or unreadable
    // list.
    ASSERT_TRUE(mapped.contains(QStringLiteral("/libQt6Core.so"))) << "the maps list no libraries";
    // These are matched as beginnings of file names: "/libQt6Quick" would also match
    // "/libQt6QuickControls2.so.6".
    for (const char *library :
         {"/libQt6Quick", "/libQt6Qml", "/libQt6QuickControls2", "/libQt6QuickTemplates2", "/libQt6Svg", "/stayvant-views.so"})
        EXPECT_FALSE(mapped.contains(QLatin1String(library))) << library << " is mapped";
}

TEST_F(ApplicationTest, SIGTERMReleasesTheInhibitorAndExitsCleanly)
{
    QProcess &app = launchListening();
    EXPECT_EQ(postHook("UserPromptSubmit").status, 204);
    ASSERT_TRUE(heldFor(agentReason));

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(30000));
    // A process ended by the signal itself would report CrashExit, so this shows that SIGTERM was
    // handled.
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(released()) << ::testing::PrintToString(logindReasons())
                            << ::testing::PrintToString(portalReasons());
}

TEST_F(ApplicationTest, TheLidClosedModeHoldsTheLidSwitchUntilTheApplicationEnds)
{
    DBusMock polkit(system, QStringLiteral("polkitd"), QStringLiteral("org.freedesktop.PolicyKit1"));
    ASSERT_TRUE(polkit.isRunning()) << polkit.error().toStdString();
    // The call takes one argument, a list holding the single action to allow. It comes before the
    // launch, so the permission is in place when the helper is first needed.
    polkit.call(QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), mockInterface, QStringLiteral("SetAllowed"),
                {QStringList{QLatin1String(LidHelper::polkitAction)}});
    FileUserDefaults(folder / "home/.config/Stayvant/settings.json").set("lidClosedMode", true);

    QProcess &app = launchListening();
    // The mode alone takes no lock; only the agent's activity below does.
    EXPECT_EQ(lidSwitchLocks(*logind), 0);
    EXPECT_EQ(postHook("UserPromptSubmit").status, 204);
    // The helper is started by the bus when first asked for, so the lock can take a while to
    // appear.
    EXPECT_TRUE(waitUntil([&] { return lidSwitchLocks(*logind) == 1; }, 30s))
        << "the helper said: " << lidHelper.daemonErrors();

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitCode(), 0);
    // Polled, because the lock need not be gone at the very moment the application has exited.
    EXPECT_TRUE(waitUntil([&] { return lidSwitchLocks(*logind) == 0; }));
}

} // namespace
