/*
 * Checks the functions that turn settings into what the window shows: the rows of each picker, the
 * row a stored value selects, the listener text, the terminal commands and the version line. The
 * tests are mostly tables of cases run through one function. The interface language is shared
 * state, so a test selects it before it calls a function whose text it compares, and the fixture
 * clears the choice afterwards.
 */
#include "Core/Integrations/HookCommand.h"
#include "Core/Settings/SettingsPresentation.h"
#include "Core/Texts/ShellStrings.h"
#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/LocalizedText.h"

#include <gtest/gtest.h>

using namespace stayvant;
using namespace stayvant::SettingsPresentation;

namespace {

class SettingsPresentationTest : public ::testing::Test
{
public:
    // Without this the language chosen by one test would carry over into the next.
    void TearDown() override { AppLanguage::select(std::nullopt); }
};

// Values and labels are compared as separate lists, so a failure shows which of the two is wrong.
std::vector<ChoiceValue> values(const std::vector<Choice> &choices)
{
    std::vector<ChoiceValue> result;
    for (const Choice &choice : choices)
        result.push_back(choice.value);
    return result;
}

std::vector<std::string> labels(const std::vector<Choice> &choices)
{
    std::vector<std::string> result;
    for (const Choice &choice : choices)
        result.push_back(choice.label);
    return result;
}

// A macro rather than a constant, because adjacent literals are joined at compile time: "5" NBSP
// "%" becomes one string, with the no-break space that the German labels have before the percent
// sign.
#define NBSP "\u00A0"

// The pickers offer the engine's lists, in its order, labelled in the interface language.
TEST_F(SettingsPresentationTest, NumberPickersOfferTheEnginesListsLabelledInTheLanguage)
{
    struct Case
    {
        const char *language;
        // Kept as a function and called only after the language is selected, because the labels
        // are made in the language current at the call.
        std::vector<Choice> (*choices)();
        std::vector<ChoiceValue> values;
        std::vector<std::string> labels;
    };
    // Values stay in minutes while labels may change unit: 30 reads "30 minutes", 60 reads "1
    // hour" and 480 reads "8 hours". The value 1 also covers the singular form.
    const Case cases[] = {
        {"en", thresholdChoices, {5, 10, 15, 20, 25, 30, 40, 50},
         {"5%", "10%", "15%", "20%", "25%", "30%", "40%", "50%"}},
        {"de", thresholdChoices, {5, 10, 15, 20, 25, 30, 40, 50},
         {"5" NBSP "%", "10" NBSP "%", "15" NBSP "%", "20" NBSP "%", "25" NBSP "%", "30" NBSP "%", "40" NBSP "%",
          "50" NBSP "%"}},
        {"en", idleTimeoutChoices, {1, 2, 5, 10, 15, 30},
         {"1 minute", "2 minutes", "5 minutes", "10 minutes", "15 minutes", "30 minutes"}},
        {"de", idleTimeoutChoices, {1, 2, 5, 10, 15, 30},
         {"1 Minute", "2 Minuten", "5 Minuten", "10 Minuten", "15 Minuten", "30 Minuten"}},
        {"en", toolCeilingChoices, {30, 60, 120, 240, 480},
         {"30 minutes", "1 hour", "2 hours", "4 hours", "8 hours"}},
        {"de", toolCeilingChoices, {30, 60, 120, 240, 480},
         {"30 Minuten", "1 Stunde", "2 Stunden", "4 Stunden", "8 Stunden"}},
    };
    for (const Case &c : cases) {
        AppLanguage::select(c.language);
        const std::vector<Choice> offered = c.choices();
        EXPECT_EQ(values(offered), c.values) << c.language;
        EXPECT_EQ(labels(offered), c.labels) << c.language;
    }
}

// Each named row carries its own label: a swap would store what the user did not pick.
TEST_F(SettingsPresentationTest, NamedPickersPairEachValueWithItsText)
{
    struct Case
    {
        std::vector<Choice> (*choices)();
        // Holds text keys instead of texts, since the same rows are looked up once in each
        // language.
        std::vector<std::pair<ChoiceValue, std::string_view>> rows;
    };
    const Case cases[] = {
        {placementChoices,
         {{std::string("menuBarOrDock"), "settings.placement.auto"},
          {std::string("menuBarAndDock"), "settings.placement.both"},
          {std::string("menuBar"), "settings.placement.menuBar"},
          {std::string("dock"), "settings.placement.dock"}}},
        {batteryPolicyChoices,
         {{std::string("sleepWhenLow"), "settings.battery.sleep"},
          {std::string("ignoreBattery"), "settings.battery.ignore"}}},
        {permissionChoices, {{false, "settings.permission.release"}, {true, "settings.permission.hold"}}},
    };
    for (const char *language : {"en", "de"}) {
        AppLanguage::select(language);
        for (const Case &c : cases) {
            // Built inside the language loop, so that the expected and the offered labels come
            // from the same language.
            std::vector<Choice> expected;
            for (const auto &[value, key] : c.rows)
                expected.push_back({value, localized(TextKey::find(key).value())});
            EXPECT_EQ(c.choices(), expected) << language << " " << c.rows.front().second;
        }
    }
}

// A stored value the picker does not offer (settings edited by hand) selects no row.
TEST_F(SettingsPresentationTest, AValueOutsideTheListSelectsNoRow)
{
    struct Case
    {
        std::vector<Choice> (*choices)();
        ChoiceValue value;
        // Counted from 0; nullopt means that no row is selected.
        std::optional<std::size_t> row;
    };
    // The first and last thresholds, 5 and 50, are rows 0 and 7 of eight. A value in between is
    // not moved to its nearest neighbour: 12 selects neither 10 nor 15. Names must match in case
    // as well, so "Dock" is not "dock".
    const Case cases[] = {
        {thresholdChoices, 5, 0},
        {thresholdChoices, 50, 7},
        {thresholdChoices, 12, std::nullopt},
        {thresholdChoices, 0, std::nullopt},
        {idleTimeoutChoices, 30, 5},
        {idleTimeoutChoices, 7, std::nullopt},
        {toolCeilingChoices, 480, 4},
        {toolCeilingChoices, 1440, std::nullopt},
        {placementChoices, std::string("dock"), 3},
        {placementChoices, std::string("Dock"), std::nullopt},
        {batteryPolicyChoices, std::string("ignoreBattery"), 1},
        {permissionChoices, true, 1},
        // A value of another kind is never a row.
        {thresholdChoices, std::string("10"), std::nullopt},
        {permissionChoices, 1, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(selection(c.choices(), c.value), c.row) << ::testing::PrintToString(c.row);
}

TEST_F(SettingsPresentationTest, ListenerTextPerState)
{
    AppLanguage::select("en");
    struct Case
    {
        ListenerStatus status;
        // Changes the text only for a conflict whose second argument is false; a listening state
        // shows the bare address either way.
        bool managed;
        std::string text;
    };
    const Case cases[] = {
        {ListenerStatus::listening(49137), false, "127.0.0.1:49137"},
        {ListenerStatus::listening(8080), true, "127.0.0.1:8080"},
        {ListenerStatus::portConflict(49137, true), false, ShellStrings::listenerPortConflict(49137)},
        {ListenerStatus::portConflict(49143, false), true, ShellStrings::listenerPortConflictTerminal(49143, true)},
        {ListenerStatus::portConflict(49143, false), false, ShellStrings::listenerPortConflictTerminal(49143, false)},
        {ListenerStatus::failed("Address family not supported"), false,
         ShellStrings::listenerFailed("Address family not supported")},
        {ListenerStatus::starting(), false, localized("verification.starting")},
        {ListenerStatus::anotherInstanceRunning(), false, localized("listener.anotherInstance")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(listenerText(c.status, c.managed), c.text);
    // The address is not localized: no grouping, Latin digits.
    AppLanguage::select("ar");
    EXPECT_EQ(listenerText(ListenerStatus::listening(49137), false), "127.0.0.1:49137");
    // German number formatting would group the port as 49.137.
    AppLanguage::select("de");
    EXPECT_EQ(listenerText(ListenerStatus::listening(49137), false), "127.0.0.1:49137");
}

TEST_F(SettingsPresentationTest, TerminalCommandsFollowTheListeningPortAndVanishOtherwise)
{
    for (const std::uint16_t port : {std::uint16_t(49137), std::uint16_t(49143), std::uint16_t(1)}) {
        // The first command of the pair is built with true, for the start signal, and the second
        // with false, for the stop signal.
        EXPECT_EQ(terminalCommands(ListenerStatus::listening(port)),
                  (TerminalCommands{HookCommand::verificationCommand(port, true),
                                    HookCommand::verificationCommand(port, false)}))
            << port;
    }
    // A port conflict carries a port number too, yet it must give no commands, because the
    // application is not listening there.
    for (const ListenerStatus &status :
         {ListenerStatus::starting(), ListenerStatus::portConflict(49143, true), ListenerStatus::failed("no"),
          ListenerStatus::anotherInstanceRunning()})
        EXPECT_FALSE(terminalCommands(status));
}

TEST_F(SettingsPresentationTest, VersionLineMarksWhatIsMissing)
{
    AppLanguage::select("en");
    struct Case
    {
        std::optional<std::string_view> version;
        std::optional<std::string_view> build;
        std::string line;
    };
    // Each missing part gets its own question mark, so the line keeps its shape and the part that
    // is known stays readable.
    const Case cases[] = {
        {"1.2", "345", "Version 1.2 (345)"},
        {"1.2", std::nullopt, "Version 1.2 (?)"},
        {std::nullopt, "345", "Version ? (345)"},
        {std::nullopt, std::nullopt, "Version ? (?)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(versionLine(c.version, c.build), c.line);
}

} // namespace
