// The Integrations tab: its rules, its presenter over a real application model whose integrations
// work in a temporary home, and the view itself on the offscreen platform.
#include "Core/Engine/Preferences.h"
#include "Core/Integrations/AgentIntegration.h"
#include "Core/Integrations/ConfigFile.h"
#include "Core/Listener/TerminalEndpoint.h"
#include "Core/Texts/ShellStrings.h"
#include "Core/Views/IntegrationsTabPresenter.h"
#include "Core/Views/Texts.h"
#include "tests/App/ModelFixture.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/ViewHarness.h"

#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace stayvant;
using namespace stayvant::testing;
namespace P = stayvant::IntegrationsTabPresentation;

namespace {

// Two different numbers, so that a text kept from before a move can be told from a fresh one. With
// five digits, either would also show digit grouping.
constexpr std::uint16_t port = 49137;
constexpr std::uint16_t movedPort = 49143;

// Looks the text up when called, so an expected value is in the language selected at that moment.
std::string key(const QString &k)
{
    return Texts::text(k).toStdString();
}

// --- Rows ---

TEST(IntegrationRowLook, IconColourAndButtonsPerStatusWithAndWithoutAPort)
{
    using B = P::RowButton;
    // The moment itself does not matter here: connected with a signal and connected without one
    // must give the same look.
    const Date signal{Seconds{1'700'000'000.0}};
    const struct
    {
        // One line per status, written as the row looks when a port is known. The look without a
        // port is worked out in the loop, so each status is listed with a single set of buttons.
        IntegrationStatus status;
        std::string symbol;
        std::string colour;
        // The buttons when a port is known; without one, those running `enable` are disabled.
        std::vector<B> buttons;
    } cases[] = {
        {IntegrationStatus::connected(std::nullopt), "checkmark.circle.fill", "green",
         {B{"integrations.disable", "disable"}}},
        {IntegrationStatus::connected(signal), "checkmark.circle.fill", "green", {B{"integrations.disable", "disable"}}},
        {IntegrationStatus::awaitingActivation(IntegrationStatus::Activation::approveInAgent),
         "exclamationmark.circle.fill", "orange", {B{"integrations.disable", "disable"}}},
        {IntegrationStatus::unreadable("bad"), "exclamationmark.circle.fill", "orange",
         {B{"integrations.checkAgain", "refresh"}, B{"integrations.disable", "forget"}}},
        {IntegrationStatus::notFound(), "circle", "secondary", {}},
        {IntegrationStatus::off(), "circle", "secondary", {B{"integrations.enable", "enable"}}},
        {IntegrationStatus::needsAccess(), "exclamationmark.circle.fill", "orange",
         {B{"integrations.grantAccess", "enable"}, B{"integrations.disable", "forget"}}},
        {IntegrationStatus::removedExternally(), "exclamationmark.circle.fill", "orange",
         {B{"integrations.restore", "enable"}, B{"integrations.keepRemoved", "forget"}}},
        {IntegrationStatus::needsRepair(), "exclamationmark.circle.fill", "orange",
         {B{"integrations.repair", "enable"}, B{"integrations.disable", "disable"}}},
        {IntegrationStatus::disabledInAgent(), "exclamationmark.circle.fill", "orange",
         {B{"integrations.disable", "disable"}}},
    };
    for (const auto &c : cases) {
        for (bool canChange : {true, false}) {
            // Names the status and the port case in a failure message, as one assertion serves the
            // whole table.
            SCOPED_TRACE(ShellStrings::integrationStatus(c.status, Agent::claude) + (canChange ? ", port" : ", no port"));
            P::RowLook expected{c.symbol, c.colour, c.buttons};
            // Of needsRepair's two buttons, Repair runs "enable" and is disabled without a port,
            // while the other runs "disable" and stays usable. Turning something off must not
            // depend on the listener. Statuses that have no "enable" button look the same both
            // times.
            for (B &button : expected.buttons)
                button.enabled = canChange || button.action != "enable";
            EXPECT_EQ(P::row(c.status, canChange), expected);
        }
    }
}

TEST(MCPSnippets, AddressAndTheThreeClientsLinesFollowThePort)
{
    // The address has the loopback number and not a host name, and the client lines below must
    // contain exactly this text.
    EXPECT_EQ(P::mcpAddress(port), "http://127.0.0.1:49137/mcp");
    const std::vector<P::Snippet> expected{
        {"Claude Code", "claude mcp add --scope user --transport http stayvant http://127.0.0.1:49137/mcp"},
        {"Cursor \u00B7 ~/.cursor/mcp.json",
         "{ \"mcpServers\": { \"stayvant\": { \"url\": \"http://127.0.0.1:49137/mcp\" } } }"},
        {"Codex \u00B7 ~/.codex/config.toml", "[mcp_servers.stayvant]\nurl = \"http://127.0.0.1:49137/mcp\""},
    };
    // The home folder is only a name here; the captions shorten it to a tilde.
    const AgentFolders usual("/home/ann");
    EXPECT_EQ(P::mcpSnippets(port, usual), expected);
    // The new port has to be there and the old one gone. Looking for the new one alone would miss
    // a line that mentions both.
    for (const P::Snippet &snippet : P::mcpSnippets(movedPort, usual)) {
        EXPECT_NE(snippet.command.find("http://127.0.0.1:49143/mcp"), std::string::npos) << snippet.title;
        EXPECT_EQ(snippet.command.find("49137"), std::string::npos) << snippet.title;
    }
    // The captions follow where the agents read their folders.
    const AgentFolders moved("/home/ann", [](std::string_view name) -> std::optional<std::string> {
        // Stands in for the environment: one variable is answered and any other counts as unset.
        // Only the Codex caption may change, and as /srv/codex is outside the home folder it is
        // written out in full.
        if (name == "CODEX_HOME")
            return "/srv/codex";
        return std::nullopt;
    });
    const std::vector<P::Snippet> movedSnippets = P::mcpSnippets(port, moved);
    EXPECT_EQ(movedSnippets[1].title, "Cursor \u00B7 ~/.cursor/mcp.json");
    EXPECT_EQ(movedSnippets[2].title, "Codex \u00B7 /srv/codex/config.toml");
    // A port of five digits is written without grouping in any language.
    AppLanguage::select("de");
    // German number formatting would make 49.137 of it, which is no valid port in an address.
    EXPECT_EQ(P::mcpAddress(port), "http://127.0.0.1:49137/mcp");
    // This test has no fixture to put the language back, so it does so itself; otherwise the tests
    // after it would run in German.
    AppLanguage::select(std::nullopt);
}

// --- The presenter over a real model ---

class IntegrationsTab : public ModelTest
{
public:
    // The home folder and the agents' folders are ready before make(), and the presenter is given
    // the model only afterwards, because model.get() is read at that moment. The agents' folders
    // are there but empty, so each test starts without hook files.
    void SetUp() override
    {
        ModelTest::SetUp();
        home = folder.path();
        for (Agent agent : Agent::allCases)
            fs::create_directories(agentFolder(agent));
        make();
        presenter.setModel(model.get());
    }
    // Goes in the reverse order of SetUp(). The presenter is a member and lives on after
    // TearDown(), so it has to let go of the model before the base class clears up.
    void TearDown() override
    {
        presenter.setModel(nullptr);
        ModelTest::TearDown();
    }

    // The model holds the listener's status and the integrations hold the port, and the two are
    // set separately. Setting both gives the normal listening state; tests of the states in
    // between set one of them directly.
    void listen(std::uint16_t on)
    {
        model->setListener(ListenerStatus::listening(on));
        model->integrations().setPort(on);
    }
    fs::path agentFolder(Agent agent) const { return AgentIntegration::forAgent(agent).folder(home); }
    // This is the file used when nothing in the agent's folder points elsewhere. For Codex the
    // actual target can be another file, as the test with config.toml shows.
    fs::path hookFile(Agent agent) const
    {
        return AgentIntegration::forAgent(agent).defaultTarget(agentFolder(agent)).file;
    }
    // Asks the presenter again on each call, so the result is a snapshot: after a change of the
    // model, call it again. A missing row is reported and gives an empty map, so the comparisons
    // that follow fail too but nothing crashes.
    QVariantMap row(Agent agent) const
    {
        for (const QVariant &entry : presenter.rows()) {
            if (entry.toMap().value(QStringLiteral("agent")).toString().toStdString() == agent.rawValue())
                return entry.toMap();
        }
        ADD_FAILURE() << "no row for " << agent.rawValue();
        return {};
    }
    // Does not follow symbolic links, so a link whose target is gone still counts as something
    // left on disk. The error code keeps a missing path from throwing.
    static bool exists(const fs::path &path)
    {
        std::error_code error;
        return fs::exists(fs::symlink_status(path, error));
    }

    TemporaryFolder folder;
    // Used by the tests directly. The view is handed only the model, so it works with a presenter
    // of its own, which viewPresenter() finds.
    IntegrationsTabPresenter presenter;
};

TEST_F(IntegrationsTab, RowsFooterAndListeningTextFollowThePort)
{
    // Has the statuses worked out before any port is set, which shows that reading them does not
    // need the listener.
    model->integrations().refresh();
    const std::string direct = key(QStringLiteral("integrations.footer.direct"));
    const std::string unavailable = key(QStringLiteral("integrations.unavailable"));

    // Before the listener has a port: statuses shown, Turn On… disabled, the second footer line.
    ASSERT_EQ(presenter.rows().size(), 3);
    const QStringList order{QStringLiteral("claude"), QStringLiteral("cursor"), QStringLiteral("codex")};
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(presenter.rows()[index].toMap().value(QStringLiteral("agent")).toString(), order[index]);
    // Cursor is off at this point, so its first and only button is the one that turns it on.
    QVariantMap button = row(Agent::cursor)[QStringLiteral("buttons")].toList().value(0).toMap();
    EXPECT_EQ(button[QStringLiteral("action")], QStringLiteral("enable"));
    EXPECT_FALSE(button[QStringLiteral("enabled")].toBool());
    EXPECT_EQ(presenter.footer().toStdString(), direct + "\n" + unavailable);
    EXPECT_TRUE(presenter.listening().isEmpty());
    // Calls the action directly, past the disabled button: the presenter has to refuse by itself
    // and not rely on the view.
    presenter.act(QStringLiteral("cursor"), QStringLiteral("enable"));
    EXPECT_TRUE(presenter.consent().isEmpty()) << "no plan without a port";

    listen(port);
    // Fetched again, because the map from before the port is a copy that does not change.
    button = row(Agent::cursor)[QStringLiteral("buttons")].toList().value(0).toMap();
    EXPECT_TRUE(button[QStringLiteral("enabled")].toBool());
    EXPECT_EQ(presenter.footer().toStdString(), direct);
    EXPECT_EQ(presenter.listening().toStdString(), ShellStrings::integrationsListening(port));
    // Grouping would write 49,137 or the like, and the port could not be copied from the text.
    EXPECT_NE(presenter.listening().indexOf(QStringLiteral("49137")), -1) << "no digit grouping";
}

TEST_F(IntegrationsTab, NoRowSaysConnectedWhileNothingOfOursListens)
{
    listen(port);
    // Installs straight through the model with its own plan, since the consent sheet has no part
    // in this test.
    model->integrations().install(Agent::cursor, model->integrations().plan(Agent::cursor));
    // The stored time comes first and noteSignal() second, so the time is already there when the
    // integrations are told of the signal.
    model->preferences().setLastSignal(Agent::cursor, clock.now());
    model->integrations().noteSignal(Agent::cursor);
    // Must hold before going on: unless the row is green now, the orange below would not show that
    // the listener made the difference.
    ASSERT_EQ(row(Agent::cursor)[QStringLiteral("colour")], QStringLiteral("green"));
    model->integrations().setPort(std::nullopt); // as at a launch that never listened

    // A port conflict carries a port number as well, yet nothing of ours answers there, so it has
    // to look like a plain failure.
    for (const ListenerStatus &down : {ListenerStatus::portConflict(port, true), ListenerStatus::failed("no")}) {
        model->setListener(down);
        const QVariantMap shown = row(Agent::cursor);
        EXPECT_EQ(shown[QStringLiteral("colour")], QStringLiteral("orange"));
        EXPECT_EQ(shown[QStringLiteral("sentence")].toString().toStdString(),
                  ShellStrings::integrationStatus(IntegrationStatus::needsRepair(), Agent::cursor));
        // The row offers Repair but keeps it disabled, because repairing means writing hooks and
        // these need a port.
        const QVariantMap repair = shown[QStringLiteral("buttons")].toList().value(0).toMap();
        EXPECT_EQ(repair[QStringLiteral("action")], QStringLiteral("enable"));
        EXPECT_FALSE(repair[QStringLiteral("enabled")].toBool()) << "nothing to write hooks for";
    }

    listen(port);
    // The hooks on disk already name this port and the signal is still stored, so the row is green
    // again without a new installation.
    EXPECT_EQ(row(Agent::cursor)[QStringLiteral("colour")], QStringLiteral("green"));
}

// Setup instructions are of use only when the feature is on and a listener can answer. Of the six
// cases just the first has both.
TEST_F(IntegrationsTab, SectionsShowTheirSetupOnlyWhileOnAndListening)
{
    const struct
    {
        // Names the case in failure messages.
        const char *name;
        ListenerStatus listener;
        bool enabled;
        bool shown;
    } cases[] = {
        {"listening", ListenerStatus::listening(port), true, true},
        {"listening, turned off", ListenerStatus::listening(port), false, false},
        {"starting", ListenerStatus::starting(), true, false},
        {"port conflict", ListenerStatus::portConflict(port, true), true, false},
        {"failed", ListenerStatus::failed("no"), true, false},
        {"another instance", ListenerStatus::anotherInstanceRunning(), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the listener's status is set, not the integrations' port, so what is shown here has
        // to follow from the status and the switch alone.
        model->setListener(c.listener);
        presenter.setMcpEnabled(c.enabled);
        presenter.setTerminalEnabled(c.enabled);
        // The switches are set through the presenter and read from the model, which shows that the
        // presenter passes them on and does not keep a value of its own.
        EXPECT_EQ(model->mcpEnabled(), c.enabled);
        EXPECT_EQ(model->terminalEnabled(), c.enabled);
        EXPECT_EQ(presenter.showsMcpSetup(), c.shown);
        EXPECT_EQ(presenter.showsTerminalSetup(), c.shown);
    }
}

// The shell function in the user's profile keeps the port it was written with. The presenter
// compares that port with the one listened on now and warns when they differ.
TEST_F(IntegrationsTab, TerminalFunctionAndPortMovedWarningFollowTheListener)
{
    presenter.setTerminalEnabled(true);
    listen(port);
    EXPECT_EQ(presenter.terminalFunction().toStdString(), TerminalEndpoint::shellFunction(port));
    EXPECT_EQ(presenter.mcpAddress(), QStringLiteral("http://127.0.0.1:49137/mcp"));
    EXPECT_EQ(presenter.terminalExample(), QStringLiteral("stayvant cargo build --release"));

    const struct
    {
        // The port the user's function was last known to use; empty means that none is known.
        std::optional<std::uint16_t> functionPort;
        // No known port gives no warning, and neither does 49137 against 49137. With 49143 against
        // 49137 there is one.
        bool warns;
    } cases[] = {{std::nullopt, false}, {port, false}, {movedPort, true}};
    for (const auto &c : cases) {
        model->setTerminalPort(c.functionPort);
        // The warning names the port in use now, 49137, and not the outdated one from the
        // function.
        EXPECT_EQ(presenter.terminalPortMoved().toStdString(), c.warns ? ShellStrings::terminalPortMoved(port) : "")
            << (c.functionPort ? *c.functionPort : 0);
    }

    // The listener moves: the function is made for where it listens now, and the warning names it.
    model->setTerminalPort(port);
    // Now the listener changes and not the function: 49137 is stored, 49143 is in use, so the same
    // comparison gives a warning from the other side.
    listen(movedPort);
    EXPECT_EQ(presenter.terminalFunction().toStdString(), TerminalEndpoint::shellFunction(movedPort));
    EXPECT_EQ(presenter.terminalPortMoved().toStdString(), ShellStrings::terminalPortMoved(movedPort));
    EXPECT_EQ(presenter.mcpAddress(), QStringLiteral("http://127.0.0.1:49143/mcp"));
}

TEST_F(IntegrationsTab, EachTickMeasuresRelativeTimesFromTheClockAgain)
{
    listen(port);
    // Before any signal has arrived there is no time to measure from, so a fixed text is shown.
    EXPECT_EQ(presenter.terminalStatus(), Texts::text(QStringLiteral("terminal.notYet")));

    // Kept as a value, because the clock is moved on below and the expected texts need both
    // moments.
    const Date heard = clock.now();
    model->setTerminalLastSignal(heard);
    model->integrations().install(Agent::cursor, model->integrations().plan(Agent::cursor));
    model->preferences().setLastSignal(Agent::cursor, heard);
    model->integrations().noteSignal(Agent::cursor);

    int ticks = 0;
    // Serves as the connection's context. It is declared after the counter and so destroyed before
    // it, which ends the connection while the counter still exists.
    QObject counting;
    // Connected after the setup, so the signals caused by installing and by the stored times are
    // not counted.
    QObject::connect(&presenter, &IntegrationsTabPresenter::changed, &counting, [&] { ++ticks; });
    // Moving the clock alone tells the presenter nothing; tick() is what makes the view read the
    // texts again.
    clock.advance(Seconds(10 * 60));
    presenter.tick();
    // One signal covers the Terminal text and the rows together.
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(presenter.terminalStatus().toStdString(), ShellStrings::terminalLastSignal(heard, clock.now()));
    EXPECT_EQ(row(Agent::cursor)[QStringLiteral("sentence")].toString().toStdString(),
              ShellStrings::integrationStatus(IntegrationStatus::connected(heard), Agent::cursor, clock.now()));
    // If ten minutes gave the same wording as no time at all, the comparisons above would pass
    // even with an outdated text.
    EXPECT_NE(ShellStrings::terminalLastSignal(heard, clock.now()), ShellStrings::terminalLastSignal(heard, heard))
        << "the case shows nothing unless the time moved";
    EXPECT_EQ(IntegrationsTabPresenter::tickInterval, std::chrono::seconds(30));
}

// Consent holds for the exact text shown. The test follows a plan through being outdated, declined
// and agreed to, and looks at the disk after each step.
TEST_F(IntegrationsTab, TurnOnShowsThePlanAndWritesOnlyWhatWasShown)
{
    listen(port);
    model->integrations().refresh();
    presenter.act(QStringLiteral("claude"), QStringLiteral("enable"));
    QVariantMap shown = presenter.consent();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown[QStringLiteral("file")], QStringLiteral("~/.claude/settings.json"));
    // The sheet names the backup's path in advance, shortened with a tilde like the file above it.
    EXPECT_EQ(shown[QStringLiteral("safety")].toString().toStdString(),
              ShellStrings::consentSafety(
                  DisplayPath::tilde(ConfigFile(hookFile(Agent::claude)).backupPath(), home)));
    EXPECT_EQ(shown[QStringLiteral("confirmTitle")], Texts::text(QStringLiteral("consent.addHooks")));
    // The colon and the slash around the number make sure that it is found as the port of an
    // address.
    EXPECT_NE(shown[QStringLiteral("addedText")].toString().indexOf(QStringLiteral(":49137/")), -1);

    // The listener moves while the sheet is open: the new text is shown, nothing is written.
    listen(movedPort);
    // The user agreed to hooks for 49137, but a plan made now says 49143. As the two differ,
    // confirming only replaces the plan on the sheet.
    presenter.confirmConsent();
    EXPECT_FALSE(exists(hookFile(Agent::claude)));
    // Read again, as the first map still holds the plan with the old port.
    shown = presenter.consent();
    ASSERT_FALSE(shown.isEmpty()) << "the fresh plan is shown for a new consent";
    EXPECT_NE(shown[QStringLiteral("addedText")].toString().indexOf(QStringLiteral(":49143/")), -1);

    // Declining closes it and writes nothing; agreeing to the current plan writes it.
    presenter.cancelConsent();
    EXPECT_TRUE(presenter.consent().isEmpty());
    EXPECT_FALSE(exists(hookFile(Agent::claude)));
    // This plan is made after the move and nothing changes before it is confirmed, so this time
    // confirming writes.
    presenter.act(QStringLiteral("claude"), QStringLiteral("enable"));
    presenter.confirmConsent();
    EXPECT_TRUE(presenter.consent().isEmpty());
    ASSERT_TRUE(exists(hookFile(Agent::claude)));
    EXPECT_NE(readFile(hookFile(Agent::claude)).find(":49143/"), std::string::npos);
    // Written hooks are not yet a connection: with no signal from the agent so far, the row must
    // not turn green.
    EXPECT_EQ(model->integrations().status(Agent::claude),
              IntegrationStatus::awaitingActivation(IntegrationStatus::Activation::immediate));
}

// A plan can also go out of date in its target file and not only in its text. Agreeing to
// hooks.json is no consent to a change in config.toml.
TEST_F(IntegrationsTab, ACodexTargetThatChangedWhileTheSheetWasOpenIsShownAgain)
{
    listen(port);
    presenter.act(QStringLiteral("codex"), QStringLiteral("enable"));
    ASSERT_EQ(presenter.consent()[QStringLiteral("file")], QStringLiteral("~/.codex/hooks.json"));

    // The user's own hook in config.toml makes that file the target.
    writeFile(agentFolder(Agent::codex) / "config.toml",
              "[[hooks.SessionStart]]\n[[hooks.SessionStart.hooks]]\ntype = \"command\"\ncommand = \"echo hi\"\n");
    // The target is worked out again on confirming, so the change is noticed without a refresh in
    // between.
    presenter.confirmConsent();
    EXPECT_EQ(presenter.consent()[QStringLiteral("file")], QStringLiteral("~/.codex/config.toml"));
    // hookFile() still gives hooks.json, the default, which is the file of the plan first shown.
    EXPECT_FALSE(exists(hookFile(Agent::codex)));
    // The user's own file must be without our hooks until the second plan is confirmed as well.
    EXPECT_EQ(readFile(agentFolder(Agent::codex) / "config.toml").find("vantorel"), std::string::npos);
}

TEST_F(IntegrationsTab, KeepOffForgetsTheIntegrationWithoutTouchingTheFile)
{
    listen(port);
    model->integrations().install(Agent::cursor, model->integrations().plan(Agent::cursor));
    // The file is valid and still there but holds no hooks of ours, while the preferences still
    // say that they were installed. That contradiction is what makes the status removedExternally.
    writeFile(hookFile(Agent::cursor), "{\"version\": 1}\n"); // removed from outside
    model->integrations().refresh();
    ASSERT_EQ(model->integrations().status(Agent::cursor), IntegrationStatus::removedExternally());
    const QVariantList buttons = row(Agent::cursor)[QStringLiteral("buttons")].toList();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[1].toMap()[QStringLiteral("title")], Texts::text(QStringLiteral("integrations.keepRemoved")));

    // Takes the action from the row itself, so the button and what it does are tested together.
    presenter.act(QStringLiteral("cursor"), buttons[1].toMap()[QStringLiteral("action")].toString());
    // The choice is stored as an explicit false and not just cleared, whereas the time of
    // installation is gone altogether.
    EXPECT_EQ(defaults.object(Preferences::enabledKey(Agent::cursor)), std::optional<DefaultsValue>(false));
    EXPECT_EQ(defaults.object(Preferences::installedAtKey(Agent::cursor)), std::nullopt);
    // Compared as a whole, because forgetting concerns the preferences alone and must not even
    // reformat the file.
    EXPECT_EQ(readFile(hookFile(Agent::cursor)), "{\"version\": 1}\n");
    // With the record of the installation gone, the same file now counts as off and no longer as
    // removed from outside.
    EXPECT_EQ(model->integrations().status(Agent::cursor), IntegrationStatus::off());
}

// A failure with one agent must not stop the others from being cleaned up, and it must stay
// readable once the confirmation is closed.
TEST_F(IntegrationsTab, RemoveAllKeepsTheFailureInViewAndRemovesTheOthers)
{
    listen(port);
    for (Agent agent : {Agent::cursor, Agent::codex})
        model->integrations().install(agent, model->integrations().plan(agent));
    // A directory where Claude Code's settings file belongs: its removal cannot read it.
    fs::create_directories(hookFile(Agent::claude));
    // Set by hand, since nothing can be installed where a directory is in the way. It makes Claude
    // Code one of the integrations to be removed.
    model->preferences().setEnabled(Agent::claude, true);

    // The flag is what keeps the question open; removeAll() has to clear it even though part of
    // the work fails.
    presenter.setConfirmRemoveAll(true);
    presenter.removeAll();
    EXPECT_FALSE(presenter.confirmRemoveAll());
    ASSERT_FALSE(presenter.lastError().isEmpty());
    // Compared with the message for an empty reason, that is, by its beginning, as the reason
    // itself comes from the failed file access.
    EXPECT_TRUE(presenter.lastError().startsWith(
        QString::fromStdString(ShellStrings::integrationsRemoveFailed(Agent::claude, ""))))
        << presenter.lastError().toStdString();
    // Installing had created these files in empty folders, so removing the hooks takes the whole
    // files away and leaves no empty shells.
    EXPECT_FALSE(exists(hookFile(Agent::cursor)));
    EXPECT_FALSE(exists(hookFile(Agent::codex)));
    // The failed agent is turned off too: the user's decision holds even if its file could not be
    // changed.
    for (Agent agent : Agent::allCases)
        EXPECT_FALSE(model->preferences().isEnabled(agent)) << agent.rawValue();

    // The folders are watched again: hooks written from outside are seen and adopted.
    const AgentIntegration cursor = AgentIntegration::forAgent(Agent::cursor);
    // The text comes from the integration's own format for the current port, so it is what an
    // installation would have written. std::get throws if the format reports something other than
    // a text.
    writeFile(hookFile(Agent::cursor),
              std::get<std::string>(cursor.defaultTarget(agentFolder(Agent::cursor)).hookFormat().install(port, {})));
    // There is no refresh() here, so the status can change only through the watched folder. That
    // news comes through the event loop, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return model->integrations().status(Agent::cursor).isInstalled(); }));
}

// --- The view, offscreen ---

class IntegrationsTabView : public IntegrationsTab
{
public:
    // Warnings are cleared after the model has been built, so that a test answers only for those
    // that come up while its view is in use.
    void SetUp() override
    {
        IntegrationsTab::SetUp();
        QtWarnings::seen().clear();
    }
    // Checked before the base class takes the model apart, so that warnings caused by the clearing
    // up are not put down to the view.
    void TearDown() override
    {
        QtWarnings::expectNone();
        IntegrationsTab::TearDown();
    }

    // Loads the view on the fixture's model and gives it a fixed size before settling, so
    // positions do not depend on a default size. Returns null if loading failed, which the tests
    // check first, because the lookups below need a window.
    QQuickItem *show()
    {
        QQuickItem *view = harness.show(QStringLiteral("IntegrationsSettingsView"),
                                        {{QStringLiteral("model"), QVariant::fromValue(model.get())}});
        if (view)
            harness.window()->resize(600, 900);
        harness.settle();
        return view;
    }
    // The item of that name anywhere in the window, those made by repeaters and popups included.
    static QQuickItem *below(QQuickItem *root, const QString &name)
    {
        // A null root comes back as null, so a lookup inside a row that is missing gives null and
        // does not crash. The search goes depth first and takes the first match.
        if (!root || root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = below(child, name))
                return found;
        }
        return nullptr;
    }
    // Climbs to the topmost item before searching, so that the search is not limited to the part
    // below the content item.
    QQuickItem *item(const QString &name) const
    {
        QQuickItem *root = harness.window()->contentItem();
        while (root->parentItem())
            root = root->parentItem();
        return below(root, name);
    }
    // Every row uses the same names for its parts, so a search of the whole window would find
    // those of the first row only.
    QQuickItem *inRow(Agent agent, const QString &name) const
    {
        return below(item(QStringLiteral("integrationRow_") + QString::fromUtf8(agent.rawValue().data())), name);
    }
    // Needed for ticks and for the confirmation flag, which belong to the view's presenter; the
    // fixture's presenter shares the model but not this state.
    IntegrationsTabPresenter *viewPresenter() const
    {
        QObject *tab = harness.find(QStringLiteral("integrationsTab"));
        return tab ? tab->property("presenter").value<IntegrationsTabPresenter *>() : nullptr;
    }
    // The sheet is a window and so not among the items that item() goes through; it is found as a
    // child object. Null when no sheet is there.
    QQuickWindow *sheet() const { return harness.window()->findChild<QQuickWindow *>(QStringLiteral("consentSheet")); }
    // Activation is only a request and takes effect later, so the key waits until the window has
    // the focus. The key may close and delete the window, so a caller that looks at it afterwards
    // needs a QPointer.
    void press(QWindow *window, Qt::Key key)
    {
        window->requestActivate();
        waitUntil([window] { return QGuiApplication::focusWindow() == window; });
        QTest::keyClick(window, key);
        harness.settle();
    }

    // Declared before the harness, so it is there before the harness is made and outlasts it.
    QtWarnings warnings;
    ViewHarness harness;
};

// Holds on to pointers to items across a tick and a move. If the view built its rows or snippets
// anew, the open sections and the checkmark would be lost under the user's hands.
TEST_F(IntegrationsTabView, ShowsEverySectionAndKeepsItsItemsAcrossTicksAndPortMoves)
{
    // Set through the fixture's presenter; it reaches the view because both presenters work on one
    // model.
    presenter.setTerminalEnabled(true);
    listen(port);
    ASSERT_TRUE(show());
    ASSERT_TRUE(inRow(Agent::claude, QStringLiteral("rowButton_enable")));
    EXPECT_TRUE(inRow(Agent::claude, QStringLiteral("rowButton_enable"))->isEnabled());

    // Open both disclosures and copy the Codex lines.
    for (const char *name : {"mcpSetup", "terminalSetup"}) {
        QObject *disclosure = item(QString::fromLatin1(name));
        ASSERT_TRUE(disclosure) << name;
        // Searched inside its own section, as both sections name their button alike.
        harness.click(disclosure->findChild<QQuickItem *>(QStringLiteral("disclosureButton")));
        EXPECT_TRUE(disclosure->property("expanded").toBool()) << name;
    }
    QObject *codex = item(QStringLiteral("mcpSnippet_2"));
    ASSERT_TRUE(codex);
    QQuickItem *block = codex->findChild<QQuickItem *>(QStringLiteral("snippetCommand"));
    ASSERT_TRUE(block);
    harness.click(block->findChild<QQuickItem *>(QStringLiteral("copyButton")));
    // The checkmark is state that lives in the item alone, so it shows later whether the item was
    // kept.
    ASSERT_TRUE(block->property("copied").toBool());
    QObject *function = item(QStringLiteral("terminalFunction"));
    ASSERT_TRUE(function);
    EXPECT_EQ(function->property("command").toString().toStdString(), TerminalEndpoint::shellFunction(port));
    harness.screenshot(QStringLiteral("integrations-tab"));

    // A tick and a move of the listener change texts only.
    clock.advance(Seconds(90));
    ASSERT_TRUE(viewPresenter());
    viewPresenter()->tick();
    // Stores the old port for the Terminal function, so that the move in the next step brings up
    // the warning.
    model->setTerminalPort(port);
    listen(movedPort);
    harness.settle();
    // The same address means the same item: the snippet was updated in place and not replaced by a
    // new one.
    EXPECT_EQ(item(QStringLiteral("mcpSnippet_2")), codex);
    // The text has changed to the new port and the checkmark stays all the same.
    EXPECT_TRUE(block->property("copied").toBool());
    EXPECT_EQ(block->property("command").toString(),
              QStringLiteral("[mcp_servers.stayvant]\nurl = \"http://127.0.0.1:49143/mcp\""));
    EXPECT_TRUE(item(QStringLiteral("mcpSetup"))->property("expanded").toBool());
    EXPECT_EQ(function->property("command").toString().toStdString(), TerminalEndpoint::shellFunction(movedPort));
    QQuickItem *moved = item(QStringLiteral("terminalPortMoved"));
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved->isVisible());
    harness.screenshot(QStringLiteral("integrations-tab-moved"));

    // Without a listener the setup goes, and the rows cannot turn anything on.
    model->setListener(ListenerStatus::starting());
    // Both are needed: the setup sections follow the listener's status, the row buttons follow the
    // integrations' port.
    model->integrations().setPort(std::nullopt);
    harness.settle();
    // The items are hidden and not destroyed, so they can still be found and asked.
    EXPECT_FALSE(item(QStringLiteral("mcpSetup"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("terminalSetup"))->isVisible());
    EXPECT_FALSE(inRow(Agent::claude, QStringLiteral("rowButton_enable"))->isEnabled());
}

TEST_F(IntegrationsTabView, TheConsentSheetIsAWindowOfItsOwnEscapeCancelsReturnConfirms)
{
    listen(port);
    ASSERT_TRUE(show());
    harness.click(inRow(Agent::claude, QStringLiteral("rowButton_enable")));
    // A QPointer becomes null when the window is deleted, which is how the checks below tell a
    // closed sheet from a hidden one.
    QPointer<QQuickWindow> window = sheet();
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->title().toStdString(), ShellStrings::consentTitle(Agent::claude));
    // The parent and the modality tie the sheet to the settings window: it stays with that window
    // and blocks input to it.
    EXPECT_EQ(window->transientParent(), harness.window());
    EXPECT_EQ(window->modality(), Qt::WindowModal);
    EXPECT_EQ(window->width(), 540);
    EXPECT_GT(window->height(), 420) << "taller than the settings window's smallest height";
    QObject *file = window->findChild<QObject *>(QStringLiteral("consentFile"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->property("text"), QStringLiteral("~/.claude/settings.json"));
    QQuickItem *scroll = window->findChild<QQuickItem *>(QStringLiteral("consentAddedScroll"));
    ASSERT_TRUE(scroll);
    // The content is higher than its box, so a long plan scrolls and does not push the buttons out
    // of the window.
    EXPECT_GT(scroll->property("contentHeight").toReal(), scroll->height()) << "the hooks scroll in the box";
    const QString screenshots =
        qEnvironmentVariable("STAYVANT_BINARY_DIR", QStringLiteral(".")) + QStringLiteral("/screenshots");
    // The sheet is drawn in a window of its own, so it is grabbed directly. save() makes no
    // folders and returns false if the one named is missing.
    EXPECT_TRUE(window->grabWindow().save(screenshots + QStringLiteral("/integrations-consent.png")));

    press(window, Qt::Key_Escape);
    EXPECT_TRUE(window.isNull()) << "a closed sheet is let go";
    EXPECT_FALSE(exists(hookFile(Agent::claude)));

    harness.click(inRow(Agent::claude, QStringLiteral("rowButton_enable")));
    // The first sheet is gone, so the pointer has to be fetched anew for the one just opened.
    window = sheet();
    ASSERT_TRUE(window && window->isVisible());
    press(window, Qt::Key_Return);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(exists(hookFile(Agent::claude)));
    // The sentence is read from the item on screen, so this also shows that the row was updated
    // after the sheet closed.
    QObject *sentence = inRow(Agent::claude, QStringLiteral("statusSentence"));
    ASSERT_TRUE(sentence);
    EXPECT_EQ(sentence->property("text").toString().toStdString(),
              ShellStrings::integrationStatus(IntegrationStatus::awaitingActivation(IntegrationStatus::Activation::immediate),
                                              Agent::claude));
}

TEST_F(IntegrationsTabView, RemoveAllAsksFirstAndReturnKeepsEverything)
{
    listen(port);
    // There must be something to lose, or the file checks below would prove nothing.
    model->integrations().install(Agent::cursor, model->integrations().plan(Agent::cursor));
    ASSERT_TRUE(show());
    // The dialog stays the same object through all three openings, so it is looked up once.
    QObject *dialog = harness.find(QStringLiteral("removeAllDialog"));
    ASSERT_TRUE(dialog);

    // Return and Escape both land on Cancel, which has the focus.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        harness.click(item(QStringLiteral("removeAllButton")));
        // A popup is visible as soon as it starts to open but counts as opened only after its
        // transition, so either will do.
        ASSERT_TRUE(dialog->property("opened").toBool() || dialog->property("visible").toBool());
        EXPECT_TRUE(item(QStringLiteral("removeAllCancel"))->hasActiveFocus());
        press(harness.window(), key);
        // Closing may take a transition as well. The result of the wait is not used because the
        // next line reports a dialog that stays open.
        waitUntil([&] { return !dialog->property("visible").toBool(); });
        EXPECT_FALSE(dialog->property("visible").toBool()) << key;
        // The presenter's flag has to go back with the dialog; left set, it would say that the
        // question is still open.
        EXPECT_FALSE(viewPresenter()->confirmRemoveAll());
        EXPECT_TRUE(exists(hookFile(Agent::cursor))) << key;
    }
    harness.click(item(QStringLiteral("removeAllButton")));
    harness.screenshot(QStringLiteral("integrations-remove-all"));
    // Removing takes a deliberate click on the other button, since neither of the two keys leads
    // there.
    harness.click(item(QStringLiteral("removeAllConfirm")));
    EXPECT_FALSE(exists(hookFile(Agent::cursor)));
    EXPECT_EQ(model->integrations().status(Agent::cursor), IntegrationStatus::off());
}

TEST_F(IntegrationsTabView, RightToLeftTheRowsAndTheConsentWindowAreMirrored)
{
    // Chosen before the view is shown, so that the first layout is already mirrored.
    AppLanguage::select("ar");
    listen(port);
    ASSERT_TRUE(show());
    QQuickItem *symbol = inRow(Agent::claude, QStringLiteral("statusSymbol"));
    QQuickItem *name = inRow(Agent::claude, QStringLiteral("agentName"));
    ASSERT_TRUE(symbol && name);
    // An empty point is the item's top left corner, so the two left edges are compared: the symbol
    // lies to the right of the name.
    EXPECT_GT(symbol->mapToScene({}).x(), name->mapToScene({}).x()) << "the icon leads on the right";
    harness.screenshot(QStringLiteral("integrations-tab-rtl"));

    harness.click(inRow(Agent::claude, QStringLiteral("rowButton_enable")));
    // The sheet is a separate window with a layout of its own, so its mirroring has to be checked
    // apart from that of the rows.
    QQuickWindow *window = sheet();
    ASSERT_TRUE(window && window->isVisible());
    QQuickItem *cancel = window->findChild<QQuickItem *>(QStringLiteral("consentCancel"));
    QQuickItem *confirm = window->findChild<QQuickItem *>(QStringLiteral("consentConfirm"));
    ASSERT_TRUE(cancel && confirm);
    EXPECT_LT(confirm->mapToScene({}).x(), cancel->mapToScene({}).x()) << "the default button leads on the left";
    // Takes the lower edge of the button, since its upper edge could be inside while the rest is
    // cut off.
    EXPECT_LE(confirm->mapToScene({0, confirm->height()}).y(), window->height()) << "the buttons are inside";
    const QString screenshots =
        qEnvironmentVariable("STAYVANT_BINARY_DIR", QStringLiteral(".")) + QStringLiteral("/screenshots");
    EXPECT_TRUE(window->grabWindow().save(screenshots + QStringLiteral("/integrations-consent-rtl.png")));
}

} // namespace
