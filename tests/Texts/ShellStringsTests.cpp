/*
 * Checks the finished sentences of the interface in several languages: arguments, plural forms,
 * digits, text direction, times and durations. The texts are built from the shared interface
 * language, so the fixture configures that with an in-memory store and a fake system, and use()
 * switches region, clock and language together. Each test starts in English with a US region, a
 * 12-hour clock and UTC; an expectation in another language needs its own use() before it. The
 * choice is taken back after each test.
 */
#include "Core/Integrations/ConfigFile.h"
#include "Core/Integrations/IntegrationStatus.h"
#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/ShellStrings.h"
#include "FakeSystemLocale.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace stayvant;

namespace {

// 14 November 2023, 15:07:00 UTC.
const Date afternoon = dateFromSecondsSince1970(1'699'974'420);

// The texts as the shared interface language builds them, on a system whose clock, region and
// zone the test sets.
class ShellStringsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One store serves all the tests, since the shared language state goes on between them.
        // TearDown() therefore has to take the choice out of it again.
        static InMemoryUserDefaults defaults;
        AppLanguage::configure(defaults, system);
        // The expected clock times hold only in a known zone. Setting it here also undoes a zone
        // changed by an earlier test, even one that ended early.
        setenv("TZ", "UTC", 1);
        use("en", "US", HourCycle::h12);
    }
    void TearDown() override { AppLanguage::select(std::nullopt); }

    // A null region stands for a system that reports none. Region and clock are set before the
    // language is selected, so whatever the selection sets off already sees the new values.
    void use(const char *code, const char *region, HourCycle cycle)
    {
        system.region = region ? std::optional<std::string>(region) : std::nullopt;
        system.cycle = cycle;
        AppLanguage::select(code);
    }

    // Static, so that the system given to the shared language state is not destroyed with each
    // test's fixture object.
    static inline FakeSystemLocale system;
};

} // namespace

TEST_F(ShellStringsTest, EnglishTextsFillTheirArguments)
{
    EXPECT_EQ(ShellStrings::menuBatteryLow(20),
              "The battery is below 20%, so your computer may sleep. Change this in Settings › General.");
    EXPECT_EQ(ShellStrings::integrationsListening(49137), "Listening on 127.0.0.1:49137");
    // The largest unsigned 32-bit number, which would come out as -1 if it were taken as signed.
    // It is also written without grouping.
    EXPECT_EQ(ShellStrings::verificationAssertionHeld(4'294'967'295u), "Held (ID 4294967295)");
    // The agent's name is given once and appears twice in the sentence.
    EXPECT_EQ(ShellStrings::consentIntro(Agent::codex),
              "Stayvant learns that Codex is working through hooks: small commands Codex runs on its own at "
              "the start and "
              "end of each step. Each one sends the event to Stayvant on this computer and never blocks or "
              "changes what the "
              "agent does.");
    EXPECT_EQ(ShellStrings::accessPanelMessage(Agent::claude, "~/.claude"),
              "Select the ~/.claude folder to let Stayvant add its hooks to Claude Code.");
    // The sentence names the folders in the opposite order to the call: the second argument is the
    // one selected, the first is where the hooks live. Both are plain strings, so a swap would
    // still compile.
    EXPECT_EQ(ShellStrings::accessWrongFolder("~/.cursor", "~/Desktop"),
              "You selected ~/Desktop, but the hooks live in ~/.cursor. Nothing was changed.");
    EXPECT_EQ(ShellStrings::integrationsInvalidFileLine(12, "expected ','"),
              "The settings file is not valid (line 12: expected ','). Fix it, then try again. It was not "
              "changed.");
    EXPECT_EQ(ShellStrings::integrationsInstallFailed(Agent::cursor, "denied"),
              "Could not connect Cursor: denied");
    EXPECT_EQ(ShellStrings::aboutVersion("1.4", "?"), "Version 1.4 (?)");
    EXPECT_EQ(ShellStrings::settingsLanguageAutomatic("Deutsch"), "Automatic (Deutsch)");
    EXPECT_EQ(ShellStrings::menuCustomHours(3), "3 h");
    EXPECT_EQ(ShellStrings::settings(), "Settings…");
    EXPECT_EQ(ShellStrings::assertionTerminal("cargo, make"), "Running in a terminal: cargo, make");
    EXPECT_EQ(ShellStrings::menuTerminalWorking("cargo"), "Running in a terminal: cargo");
}

TEST_F(ShellStringsTest, PortConflictOnTheTerminalAdvisesCopyingOnlyWhenNotManaged)
{
    // The flag says whether the terminal function is managed. When it is, the advice to copy the
    // function again is left out.
    EXPECT_EQ(ShellStrings::listenerPortConflictTerminal(49137, true),
              "Port 49137 is used by another program, so your terminal commands cannot reach Stayvant.");
    EXPECT_EQ(ShellStrings::listenerPortConflictTerminal(49137, false),
              "Port 49137 is used by another program, so your terminal commands cannot reach Stayvant. After "
              "moving to "
              "another port, copy the function into ~/.zshrc again.");
}

TEST_F(ShellStringsTest, HowToResolveAPortConflictIsInTheInterfaceLanguage)
{
    use("de", "DE", HourCycle::h23);
    // The caller passes the menu item's title already translated; the sentence only puts it in
    // German quotation marks.
    EXPECT_EQ(ShellStrings::listenerPortConflictResolve(49137, "Anderen Port verwenden"),
              "Zur Lösung beende das Programm, das Port 49137 verwendet (ss -ltnp nennt es): Stayvant versucht den "
              "Port erneut und lauscht darauf, sobald er frei ist. Oder beende Stayvant (Ctrl+C), starte es auf einem "
              "Desktop und wähle in seinem Menü „Anderen Port verwenden“.");
}

TEST_F(ShellStringsTest, DisplayNamesAreTheProductNames)
{
    // A change of language must leave these names alone. The verification source below is no
    // product, so its name is translated.
    for (const char *code : {"en", "de", "fr", "ar"}) {
        use(code, "US", HourCycle::h12);
        EXPECT_EQ(displayName(Agent::claude), "Claude Code") << code;
        EXPECT_EQ(displayName(Agent::cursor), "Cursor");
        EXPECT_EQ(displayName(SignalSource::agent(Agent::codex)), "Codex");
    }
    use("en", "US", HourCycle::h12);
    EXPECT_EQ(displayName(SignalSource::verification()), "Test signal");
    use("de", "DE", HourCycle::h23);
    EXPECT_EQ(displayName(SignalSource::verification()), "Testsignal");
}

TEST_F(ShellStringsTest, IntegrationStatusSentences)
{
    using Activation = IntegrationStatus::Activation;
    // Built from the real home so that the table fits whoever runs the test. The check after the
    // loop makes sure that it is the short form with ~ and not a full path.
    const std::string codexFolder = DisplayPath::tilde(RealHome::path() / ".codex");
    const struct
    {
        IntegrationStatus status;
        Agent agent;
        std::string expected;
    } cases[] = {
        {IntegrationStatus::connected(std::nullopt), Agent::claude, "Connected"},
        {IntegrationStatus::connected(afternoon - Seconds(120)), Agent::claude,
         "Connected · last signal 2 minutes ago"},
        // Codex is approved in the agent: its name once, as the place where /hooks is run.
        {IntegrationStatus::awaitingActivation(Activation::approveInAgent), Agent::codex,
         "Hooks added. In Codex, run /hooks and approve the Stayvant entries, then start a new session."},
        {IntegrationStatus::awaitingActivation(Activation::immediate), Agent::claude,
         "Hooks added. Waiting for the first signal from Claude Code."},
        {IntegrationStatus::unreadable("Kaputt (line 3)"), Agent::cursor, "Kaputt (line 3)"},
        {IntegrationStatus::notFound(), Agent::codex, "Not installed (no " + codexFolder + " folder)"},
        {IntegrationStatus::off(), Agent::cursor, "Off"},
        {IntegrationStatus::needsAccess(), Agent::cursor, "Needs access to its settings folder"},
        {IntegrationStatus::removedExternally(), Agent::cursor,
         "The hooks were removed from the settings file."},
        {IntegrationStatus::needsRepair(), Agent::cursor, "Some hooks are missing or out of date."},
        {IntegrationStatus::disabledInAgent(), Agent::claude,
         "Hooks are installed, but Claude Code has all hooks turned off in its own settings."},
    };
    // The value is copied because the pointer from getenv() may no longer hold once the variable
    // is changed. The variable is then cleared, as it would move the folder named in the "Not
    // installed" case.
    const char *codexHome = std::getenv("CODEX_HOME");
    const std::optional<std::string> saved = codexHome ? std::optional<std::string>(codexHome) : std::nullopt;
    ::unsetenv("CODEX_HOME");
    // The moment passed in serves as now, so a signal 120 seconds before it reads "2 minutes ago"
    // whenever the test runs.
    for (const auto &c : cases)
        EXPECT_EQ(ShellStrings::integrationStatus(c.status, c.agent, afternoon), c.expected);
    EXPECT_EQ(codexFolder, "~/.codex") << "the real home shows as ~";
    // The folder Codex is told to use, outside the home: shown whole.
    ::setenv("CODEX_HOME", "/srv/codex-home", 1);
    EXPECT_EQ(ShellStrings::integrationStatus(IntegrationStatus::notFound(), Agent::codex, afternoon),
              "Not installed (no /srv/codex-home folder)");
    // Puts the tester's own value back. A variable that was not set is removed again, which is not
    // the same as leaving it empty.
    if (saved)
        ::setenv("CODEX_HOME", saved->c_str(), 1);
    else
        ::unsetenv("CODEX_HOME");

    use("de", "DE", HourCycle::h23);
    EXPECT_EQ(ShellStrings::integrationStatus(IntegrationStatus::connected(afternoon - Seconds(120)),
                                              Agent::claude, afternoon),
              "Verbunden · letztes Signal vor 2 Minuten");
    // The message of an unreadable file is shown as it came, in German as in English. The status
    // has no time in it, so no moment is passed.
    EXPECT_EQ(
        ShellStrings::integrationStatus(IntegrationStatus::unreadable("Kaputt (line 3)"), Agent::cursor),
        "Kaputt (line 3)");
}

TEST_F(ShellStringsTest, CountedTextsUseTheLanguagesPluralForms)
{
    // Russian goes by the last digits: 1 and 21 share one form, 3 takes a second and 5 a third,
    // and the verb changes along with the noun. Arabic says 1 and 2 in words without a digit, then
    // has separate forms for 3 and 11. Hindi puts 0 with the singular, Spanish with the plural.
    const struct
    {
        const char *language;
        std::int64_t count;
        const char *expected;
    } cases[] = {
        {"en", 1, "1 agent session working"},
        {"en", 3, "3 agent sessions working"},
        // French and Portuguese call 0 singular.
        {"fr", 1, "1 session d’agent en cours"},
        {"fr", 0, "0 session d’agent en cours"},
        {"fr", 2, "2 sessions d’agents en cours"},
        {"pt-BR", 0, "0 sessão de agente trabalhando"},
        {"es", 0, "0 sesiones de agentes trabajando"},
        {"hi", 0, "0 एजेंट सत्र काम कर रहा है"},
        {"hi", 2, "2 एजेंट सत्र काम कर रहे हैं"},
        {"de", 1, "1 Agentensitzung arbeitet"},
        {"de", 2, "2 Agentensitzungen arbeiten"},
        {"ru", 1, "Работает 1 сессия агента"},
        {"ru", 3, "Работают 3 сессии агентов"},
        {"ru", 5, "Работают 5 сессий агентов"},
        {"ru", 21, "Работает 21 сессия агента"},
        // Right to left: the count is isolated like every argument.
        {"ar", 1, "جلسة وكيل واحدة تعمل"},
        {"ar", 2, "جلستا وكيل تعملان"},
        {"ar", 3, "\u20683\u2069 جلسات وكلاء تعمل"},
        {"ar", 11, "\u206811\u2069 جلسة وكيل تعمل"},
    };
    for (const auto &c : cases) {
        // No region is set, so the plural form can depend only on the language and the count.
        use(c.language, nullptr, HourCycle::h23);
        EXPECT_EQ(ShellStrings::menuSessionsWorking(c.count), c.expected) << c.language << " " << c.count;
    }
    use("en", "US", HourCycle::h12);
    EXPECT_EQ(ShellStrings::menuIntegrationsAttention(1), "1 integration needs attention");
    EXPECT_EQ(ShellStrings::menuSessionRunningTools(2), "Running 2 tools");
}

TEST_F(ShellStringsTest, TranslationsKeepDigitsAndTheirPercentSign)
{
    use("de", "DE", HourCycle::h23);
    // German sets a no-break space (U+00A0) between number and percent sign; the English text has
    // none.
    EXPECT_EQ(ShellStrings::menuBatteryLow(20),
              "Der Akku ist unter 20\u00A0%, daher darf dein Computer in den "
              "Ruhezustand gehen. Du kannst das in Einstellungen › "
              "Allgemein ändern.");
    EXPECT_EQ(ShellStrings::integrationsListening(49137), "Empfängt auf 127.0.0.1:49137");
    // An ID is no quantity, so its seven digits get no German thousands separators.
    EXPECT_EQ(ShellStrings::verificationAssertionHeld(1'234'567u), "Aktiv (ID 1234567)");
    EXPECT_EQ(ShellStrings::percent(20), "20\u00A0%");
    use("ar", "EG", HourCycle::h12);
    // U+2068 and U+2069 open and close an isolate around the number alone; the percent sign stays
    // outside. The digits remain 0 to 9 in this sentence, even in Arabic.
    EXPECT_EQ(ShellStrings::menuBatteryLow(15),
              "البطارية أقل من \u206815\u2069%، لذا قد ينام الحاسوب. غيّر ذلك في الإعدادات › عام.");
    // Each argument is isolated, so that it keeps its own order in the right-to-left sentence.
    EXPECT_EQ(ShellStrings::listenerPortConflict(8080).find("\u20688080\u2069"),
              std::string("المنفذ ").size());
}

TEST_F(ShellStringsTest, CustomDurationFieldsUseTheLanguagesDigits)
{
    EXPECT_EQ(ShellStrings::menuCustomMinutes(25), "25 min");
    use("de", "DE", HourCycle::h23);
    EXPECT_EQ(ShellStrings::menuCustomHours(72), "72 Std.");
    use("ar", "EG", HourCycle::h12);
    // As the duration buttons beside them show theirs.
    EXPECT_EQ(ShellStrings::menuCustomHours(25), "\u2068\u0662\u0665\u2069 س");
    EXPECT_EQ(ShellStrings::menuCustomMinutes(0), "\u2068\u0660\u2069 د");
    // A bare number has no sentence around it, so it comes without isolate marks.
    EXPECT_EQ(ShellStrings::integer(1234), "\u0661\u0662\u0663\u0664") << "never grouped";
    // Looks only for the digits 3 and 0 side by side, and leaves the wording around them open.
    EXPECT_NE(ShellStrings::minutesAbbreviated(30).find("\u0663\u0660"), std::string::npos);
}

TEST_F(ShellStringsTest, MomentsAreFormattedInTheInterfaceLocale)
{
    // U+202F is the narrow no-break space that the locale data puts before PM.
    EXPECT_EQ(ShellStrings::menuManualUntil(afternoon), "Manually, until 3:07\u202FPM");
    use("fr", "FR", HourCycle::h23);
    EXPECT_EQ(ShellStrings::menuMcpHold(afternoon), "Via MCP, jusqu’à 15:07");
    // French typography wants a no-break space before the colon, so the reason is joined
    // differently than in English.
    EXPECT_EQ(ShellStrings::menuMcpHoldReason(afternoon, "nightly build"),
              "Via MCP, jusqu’à 15:07\u00A0: nightly build");
    // The system's zone is read again for every text.
    setenv("TZ", "Europe/Berlin", 1);
    // Berlin is one hour ahead of UTC in November, so 15:07 becomes 16:07.
    EXPECT_EQ(ShellStrings::clockTime(afternoon), "16:07");
    // The zone has to be back at UTC before the next clock time, which would otherwise read 4:07.
    setenv("TZ", "UTC", 1);
    // German normally uses 24 hours. The system's 12-hour setting wins over the language's habit.
    use("de", "DE", HourCycle::h12);
    EXPECT_EQ(ShellStrings::clockTime(afternoon), "3:07\u202FPM");
    EXPECT_EQ(ShellStrings::terminalLastSignal(afternoon - Seconds(300), afternoon),
              "Letzter Befehl vor 5 Minuten");
    // 5,400 seconds are 90 minutes, shown as one hour and 30 minutes.
    EXPECT_EQ(ShellStrings::elapsed(afternoon, afternoon + Seconds(5'400)), "1 Std., 30 Min.");
    // 61 minutes split into 60 and 1, so both units need their singular in the long form.
    EXPECT_EQ(ShellStrings::minutesWide(61), "1 Stunde, 1 Minute");
    EXPECT_EQ(ShellStrings::minutesAbbreviated(61), "1 Std., 1 Min.");
}
