/*
 * Checks the rules that turn plain values into the menu's texts, symbols and states, without a
 * model, a window or a running clock. Most tests are tables: a row gives the input and the
 * expected result, a loop calls the rule, and the row's name appears in the failure message.
 * Expected texts come from the same localized() and ShellStrings functions the app uses, so the
 * tables check which text is chosen rather than its wording. Moments are given in minutes from one
 * fixed date, and the fixture selects English before each test.
 */
#include "Core/Menu/MenuContentRules.h"

#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/LocalizedText.h"
#include "Core/Texts/ShellStrings.h"
#include "tests/Views/LanguageFixture.h"

#include <gtest/gtest.h>

namespace stayvant::testing {
namespace {

namespace rules = MenuContentRules;
using Mode = rules::Editor::Mode;

// A fixed moment to count from, so no result depends on the real time.
const Date ten{Seconds{1'800'000'000.0}};

Date at(double minutesAfterTen)
{
    // Negative values lie before the fixed moment, and fractions give seconds: 20.0 / 60.0 is 20
    // seconds.
    return ten + Seconds{minutesAfterTen * 60.0};
}

// English with an American system: a 12-hour clock.
class MenuContentRulesTest : public LanguageTest
{
public:
    void SetUp() override
    {
        // The base fixture comes first, so the language is chosen on top of the system settings it
        // prepares.
        LanguageTest::SetUp();
        AppLanguage::select("en");
    }
};

TEST_F(MenuContentRulesTest, SubtitleTakesTheFirstRuleThatApplies)
{
    const std::vector<std::string> none;
    const struct
    {
        const char *name;
        // In order: the number of working tasks, the terminal names, the process names, the manual
        // mode, and whether the menu lists tasks at all.
        rules::SubtitleInput input;
        std::string expected;
    } cases[] = {
        {"nothing at all", {0, none, none, ManualMode::off(), false}, localized("menu.sleep.subtitle")},
        {"everything listed is ignored", {0, none, none, ManualMode::off(), true}, localized("menu.allTasksIgnored")},
        {"one MCP hold counts as working", {1, none, none, ManualMode::off(), true}, ShellStrings::menuSessionsWorking(1)},
        {"terminal names, joined", {0, {"cargo", "make"}, none, ManualMode::off(), true},
         ShellStrings::menuTerminalWorking("cargo, make")},
        {"watched processes", {0, none, {"rsync", "Xcode"}, ManualMode::off(), true},
         ShellStrings::menuKeptAwakeFor("rsync, Xcode")},
        {"terminal before processes", {0, {"cargo"}, {"rsync"}, ManualMode::off(), true},
         ShellStrings::menuTerminalWorking("cargo")},
        {"a session wins over the manual timer", {1, {"cargo"}, none, ManualMode::until(at(30)), true},
         ShellStrings::menuSessionsWorking(1)},
        {"manual until a time", {0, none, none, ManualMode::until(at(30)), false}, ShellStrings::menuManualUntil(at(30))},
        {"manual wins over the ignored text", {0, none, none, ManualMode::indefinitely(), true},
         localized("menu.manual.indefinitely")},
    };
    // The names identify the failing row, since the loop reports the same source line for all of
    // them.
    for (const auto &test : cases)
        EXPECT_EQ(rules::subtitle(test.input), test.expected) << test.name;
}

TEST_F(MenuContentRulesTest, ListenerWarningsByStatus)
{
    using Action = rules::ListenerWarning::Action;
    const struct
    {
        const char *name;
        ListenerStatus status;
        // Whether the terminal function is managed. It changes the text for a conflict on the
        // terminal's port and has no effect in the other rows.
        bool managed;
        // Empty means no warning, as while the listener starts or listens normally.
        std::optional<rules::ListenerWarning> expected;
    } cases[] = {
        {"starting", ListenerStatus::starting(), false, std::nullopt},
        {"listening", ListenerStatus::listening(49137), true, std::nullopt},
        {"conflict with hooks", ListenerStatus::portConflict(49137, true), true,
         rules::ListenerWarning{ShellStrings::listenerPortConflict(49137), Action::useAnotherPort,
                                localized("listener.useAnotherPort")}},
        {"conflict, function pasted", ListenerStatus::portConflict(49143, false), false,
         rules::ListenerWarning{ShellStrings::listenerPortConflictTerminal(49143, false), Action::useAnotherPort,
                                localized("listener.useAnotherPort.terminal")}},
        {"conflict, function managed", ListenerStatus::portConflict(49143, false), true,
         rules::ListenerWarning{ShellStrings::listenerPortConflictTerminal(49143, true), Action::useAnotherPort,
                                localized("listener.useAnotherPort.terminal")}},
        {"failed", ListenerStatus::failed("Address in use"), false,
         rules::ListenerWarning{ShellStrings::listenerFailed("Address in use"), Action::none, {}}},
        {"another copy", ListenerStatus::anotherInstanceRunning(), false,
         rules::ListenerWarning{localized("listener.anotherInstance"), Action::none, {}}},
    };
    for (const auto &test : cases)
        EXPECT_EQ(rules::listenerWarning(test.status, test.managed), test.expected) << test.name;
    // Guards the table above: if both texts were equal, its rows would pass even with the managed
    // flag ignored.
    EXPECT_NE(ShellStrings::listenerPortConflictTerminal(49143, false),
              ShellStrings::listenerPortConflictTerminal(49143, true));
}

TEST_F(MenuContentRulesTest, NoticeBatteryAndAttentionConditions)
{
    // Runs over the full list of placements, so one added later is checked against the same rule:
    // the notice is for placements other than the dock alone.
    for (const AppPlacement placement : AppPlacements::allCases) {
        EXPECT_EQ(rules::showsHiddenIconNotice(true, placement), placement != AppPlacement::dock)
            << AppPlacements::rawValue(placement);
        EXPECT_FALSE(rules::showsHiddenIconNotice(false, placement));
    }
    // The threshold is passed in both cases; the flag alone decides whether there is a warning.
    EXPECT_EQ(rules::batteryWarning(false, 20), std::nullopt);
    EXPECT_EQ(rules::batteryWarning(true, 20), ShellStrings::menuBatteryLow(20));
    EXPECT_NE(rules::batteryWarning(true, 20)->find("20"), std::string::npos) << "the threshold, not the charge";
    // Zero gives no notice at all instead of a text with a zero in it.
    EXPECT_EQ(rules::integrationsAttention(0), std::nullopt);
    EXPECT_EQ(rules::integrationsAttention(2), ShellStrings::menuIntegrationsAttention(2));
}

TEST_F(MenuContentRulesTest, SessionRows)
{
    const auto session = [](bool waiting, int tools) {
        // Started 20 minutes before the fixed moment and last heard from one minute before it.
        SessionState state{at(-20), at(-1), {}, waiting};
        for (int i = 0; i < tools; ++i)
            state.inFlight.start("tool-" + std::to_string(i), at(-2));
        return state;
    };
    // A session waiting for permission comes first, then running tools with their number, then
    // plain work.
    const struct
    {
        const char *name;
        SessionState state;
        const char *symbol;
        std::string detail;
    } cases[] = {
        {"working", session(false, 0), "sparkles", localized("menu.session.working")},
        {"three tools", session(false, 3), "terminal", ShellStrings::menuSessionRunningTools(3)},
        {"waiting wins over tools", session(true, 2), "hand.raised", localized("menu.session.awaitingPermission")},
    };
    for (const auto &test : cases) {
        const rules::RowContent row = rules::sessionRow(SignalSource::agent(Agent::codex), test.state);
        EXPECT_EQ(row.symbol, test.symbol) << test.name;
        EXPECT_EQ(row.detail, test.detail) << test.name;
        EXPECT_EQ(row.title, displayName(Agent::codex)) << test.name;
        // The row counts from the session's start, not from its last signal at -1 or its tools'
        // start at -2.
        EXPECT_EQ(row.since, at(-20)) << test.name;
        EXPECT_FALSE(row.detailWraps) << test.name;
    }
    // A source that is not an agent takes its title from the source's own display name.
    EXPECT_EQ(rules::sessionRow(SignalSource::verification(), session(false, 0)).title,
              displayName(SignalSource::verification()));
}

TEST_F(MenuContentRulesTest, HoldRowsByOrigin)
{
    const auto hold = [](ExternalHold::Origin origin, std::string client, std::optional<std::string> reason) {
        // Five minutes old with 55 to go; the two moments differ, so a row that mixes up start and
        // end fails.
        return ExternalHold{std::move(origin), std::move(client), std::move(reason), at(-5), at(55)};
    };
    const struct
    {
        const char *name;
        ExternalHold hold;
        // Symbol, title, detail, whether the detail wraps, and the start. Details of holds may
        // wrap, while those of sessions do not.
        rules::RowContent expected;
    } cases[] = {
        {"MCP with a reason", hold(ExternalHold::MCP{}, "Editor", "indexing"),
         {"powerplug", "Editor", ShellStrings::menuMcpHoldReason(at(55), "indexing"), true, at(-5)}},
        {"MCP without", hold(ExternalHold::MCP{}, "Editor", std::nullopt),
         {"powerplug", "Editor", ShellStrings::menuMcpHold(at(55)), true, at(-5)}},
        {"terminal, named", hold(ExternalHold::Terminal{}, "cargo", std::nullopt),
         {"apple.terminal", "cargo", localized("menu.terminal.hold"), true, at(-5)}},
        {"terminal, unnamed", hold(ExternalHold::Terminal{}, "", std::nullopt),
         {"apple.terminal", localized("menu.terminal.unnamed"), localized("menu.terminal.hold"), true, at(-5)}},
        {"edition: its symbol and detail, not its reason",
         hold(ExternalHold::Edition{"Until it quits", "gearshape", "Watching rsync"}, "rsync", std::nullopt),
         {"gearshape", "rsync", "Until it quits", true, at(-5)}},
    };
    for (const auto &test : cases)
        EXPECT_EQ(rules::holdRow(test.hold), test.expected) << test.name;
    // Guards the first two rows: equal texts would hide a lost reason.
    EXPECT_NE(ShellStrings::menuMcpHoldReason(at(55), "indexing"), ShellStrings::menuMcpHold(at(55)));
}

TEST_F(MenuContentRulesTest, ElapsedTimeIsAtLeastAMinute)
{
    // The text for exactly one minute is the lower limit the next two cases have to reach.
    const std::string minimum = rules::elapsed(at(0), at(1));
    EXPECT_EQ(rules::elapsed(at(0), at(20.0 / 60.0)), minimum) << "20 seconds";
    // The difference is minus one minute here, and it is raised to the minimum instead of showing
    // a negative time.
    EXPECT_EQ(rules::elapsed(at(1), at(0)), minimum) << "a start after the timeline's moment";
    // Makes sure the limit is not simply returned for longer times as well.
    EXPECT_NE(rules::elapsed(at(0), at(2)), minimum);
}

TEST_F(MenuContentRulesTest, TaskToggleOffersTheOppositeOfTheRow)
{
    // Label, tooltip and ignoreOnPress describe what a press would do, while the opacity describes
    // the row as it is.
    const rules::TaskToggle watched = rules::taskToggle(false);
    EXPECT_EQ(watched.label, "\xF0\x9F\x92\xA4");
    EXPECT_EQ(watched.tooltip, localized("menu.task.ignore"));
    EXPECT_EQ(watched.opacity, 1.0);
    EXPECT_TRUE(watched.ignoreOnPress);
    const rules::TaskToggle ignored = rules::taskToggle(true);
    EXPECT_EQ(ignored.label, "\xF0\x9F\x91\x80");
    EXPECT_EQ(ignored.tooltip, localized("menu.task.watch"));
    EXPECT_EQ(ignored.opacity, 0.4);
    EXPECT_FALSE(ignored.ignoreOnPress);
}

TEST_F(MenuContentRulesTest, ManualSectionStatesAndText)
{
    using Section = rules::ManualSection;
    // The first argument says whether a timer runs, the second whether the editor is open.
    EXPECT_EQ(rules::manualSection(true, false), Section::running);
    EXPECT_EQ(rules::manualSection(true, true), Section::running) << "a running timer hides the editor";
    EXPECT_EQ(rules::manualSection(false, true), Section::editor);
    EXPECT_EQ(rules::manualSection(false, false), Section::buttons);

    EXPECT_EQ(rules::manualRunningText(ManualMode::until(at(30))), ShellStrings::menuManualUntil(at(30)));
    EXPECT_EQ(rules::manualRunningText(ManualMode::indefinitely()), localized("menu.manual.indefinitely"));
    // With no timer there is nothing to describe, and the result is an empty text rather than a
    // missing one.
    EXPECT_EQ(rules::manualRunningText(ManualMode::off()), "");
}

TEST_F(MenuContentRulesTest, EditorStartAndOutcome)
{
    const struct
    {
        const char *name;
        Mode mode;
        int hours;
        int minutes;
        Date until;
        bool canStart;
        std::optional<ManualMode> outcome;
    } cases[] = {
        {"30 min", Mode::duration, 0, 30, at(0), true, ManualMode::until(at(30))},
        {"1 h 30", Mode::duration, 1, 30, at(0), true, ManualMode::until(at(90))},
        {"the initial 3 h", Mode::duration, 3, 0, at(0), true, ManualMode::until(at(180))},
        {"the longest", Mode::duration, 72, 55, at(0), true, ManualMode::until(at(4375))},
        {"0 h 0", Mode::duration, 0, 0, at(0), false, std::nullopt},
        {"until later", Mode::until, 0, 0, at(5), true, ManualMode::until(at(5))},
        {"until now", Mode::until, 3, 0, at(0), false, std::nullopt},
        {"until passed", Mode::until, 3, 0, at(-1), false, std::nullopt},
    };
    for (const auto &test : cases) {
        EXPECT_EQ(rules::Editor::canStart(test.mode, test.hours, test.minutes, test.until, at(0)), test.canStart)
            << test.name;
        // The outcome is empty in the same rows where starting is refused, so the button and its
        // effect agree.
        EXPECT_EQ(rules::Editor::outcome(test.mode, test.hours, test.minutes, test.until, at(0)), test.outcome)
            << test.name;
    }
}

TEST_F(MenuContentRulesTest, HourMinuteAndDayInTheInterfaceLocale)
{
    // The bytes between number and period are a narrow no-break space, not a plain space.
    EXPECT_EQ(rules::hourOfDay(15), "3\xE2\x80\xAFPM");
    // The literal is split because a hex escape takes in following hex digits, and the A of AM is
    // one.
    EXPECT_EQ(rules::hourOfDay(0), "12\xE2\x80\xAF" "AM");
    // Minutes have two digits, unlike the hours above.
    EXPECT_EQ(rules::minuteOfHour(5), "05");
    EXPECT_FALSE(rules::calendarDay(ten).empty());
    system().cycle = HourCycle::h23;
    // Selected again after the system's setting changed, so the hour format is worked out with the
    // new cycle.
    AppLanguage::select("en");
    EXPECT_EQ(rules::hourOfDay(15), "15") << "the system's 24-hour clock";
    AppLanguage::select("de");
    // German adds its own word to the hour on the 24-hour clock, so the text depends on language
    // as well as cycle.
    EXPECT_EQ(rules::hourOfDay(15), "15 Uhr");
    // Puts the system back on the 12-hour clock that the fixture assumes.
    system().cycle = HourCycle::h12;
}

} // namespace
} // namespace stayvant::testing
