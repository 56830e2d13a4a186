/*
 * Checks how Preferences reads and writes typed settings over a key-value store. Most tests use an
 * in-memory store: they put raw values of various types under a key and check which ones the
 * getter accepts and which fall back to a default or to none, or they call the setters and look at
 * what was stored. The last two tests use a settings file and open it a second time, so that what
 * they read must have come through the file.
 */
#include "Core/Engine/Preferences.h"
#include "Platform/FileUserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace stayvant;

namespace {

// A fresh store, clock and Preferences for each test. The order of the members matters, since
// preferences is initialized from the two declared before it.
struct PreferencesFixture : ::testing::Test
{
    InMemoryUserDefaults defaults;
    stayvant::testing::FakeClock clock;
    Preferences preferences{defaults, clock.clock()};

    // Runs the rows against one key and calls read after each change. A row without a value
    // removes the key, so it tests the unset case even though earlier rows have stored something.
    // T is given explicitly by the callers because it cannot be deduced from a lambda.
    template<typename T>
    void expectReadings(std::string_view key, std::function<T()> read,
                        const std::vector<std::pair<std::optional<DefaultsValue>, T>> &rows)
    {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].first)
                defaults.set(key, *rows[i].first);
            else
                defaults.remove(key);
            EXPECT_EQ(read(), rows[i].second) << key << " row " << i;
        }
    }
};

// Nothing is stored, so these are the built-in defaults that a new user gets.
TEST_F(PreferencesFixture, EmptyStoreReadsTheDefaults)
{
    EXPECT_EQ(preferences.idleTimeoutMinutes(), 5);
    EXPECT_EQ(preferences.toolCeilingMinutes(), 120);
    EXPECT_FALSE(preferences.holdWhileAwaitingPermission());
    EXPECT_FALSE(preferences.keepDisplayOn());
    EXPECT_TRUE(preferences.mcpEnabled());
    EXPECT_TRUE(preferences.terminalEnabled());
    EXPECT_EQ(preferences.terminalPort(), std::nullopt);
    EXPECT_EQ(preferences.terminalLastSignal(), std::nullopt);
    EXPECT_EQ(preferences.port(), std::nullopt);
    EXPECT_EQ(preferences.batteryPolicy(), BatteryPolicy::sleepWhenLow);
    EXPECT_EQ(preferences.batteryThreshold(), 10);
    // The tracker works in seconds while the settings are in minutes: 5 × 60 = 300 and 120 × 60 =
    // 7200.
    EXPECT_EQ(preferences.trackerSettings(), (TrackerSettings{Seconds{300}, Seconds{7200}, false}));
    for (Agent agent : Agent::allCases) {
        EXPECT_FALSE(preferences.isEnabled(agent));
        EXPECT_EQ(preferences.installedAt(agent), std::nullopt);
        EXPECT_EQ(preferences.lastSignal(agent), std::nullopt);
    }
}

TEST_F(PreferencesFixture, PortsReadOnlyWholeNumbersInRange)
{
    using Port = std::optional<std::uint16_t>;
    // 65535 is the largest port, and 65536 gives none instead of wrapping round to 0. A
    // floating-point number is accepted when it is whole, so 49137.0 passes and 49137.5 does not.
    // Text is not parsed and true is not taken as 1. Zero is a valid stored value, distinct from
    // none.
    const std::vector<std::pair<std::optional<DefaultsValue>, Port>> rows{
        {std::int64_t{49137}, 49137},   {std::int64_t{0}, 0},         {std::int64_t{65535}, 65535},
        {std::int64_t{65536}, {}},      {std::int64_t{-1}, {}},       {std::string("49137"), {}},
        {49137.0, 49137},               {49137.5, {}},                {true, {}},
        {std::nullopt, {}},
    };
    // Both port settings must follow the same rules, so the same rows run against each key.
    expectReadings<Port>(PreferenceKey::port, [&] { return preferences.port(); }, rows);
    expectReadings<Port>(PreferenceKey::terminalPort, [&] { return preferences.terminalPort(); }, rows);
}

TEST_F(PreferencesFixture, BooleansFollowTheirOwnReading)
{
    // Most flags use the store's own boolean reading; the MCP and terminal switches take a stored
    // boolean only and are on otherwise.
    const std::vector<std::pair<std::optional<DefaultsValue>, bool>> storeReading{
        {true, true}, {false, false}, {std::string("YES"), true}, {std::string("no"), false},
        {std::int64_t{1}, true}, {std::int64_t{0}, false}, {std::nullopt, false}};
    expectReadings<bool>(PreferenceKey::keepDisplayOn, [&] { return preferences.keepDisplayOn(); }, storeReading);
    expectReadings<bool>(PreferenceKey::holdWhileAwaitingPermission,
                         [&] { return preferences.holdWhileAwaitingPermission(); }, storeReading);
    expectReadings<bool>(Preferences::enabledKey(Agent::cursor), [&] { return preferences.isEnabled(Agent::cursor); },
                         storeReading);

    // The text "NO" and the number 0 both read as true here, since neither is a stored boolean and
    // the default is on. The rows above read the text "no" and the number 0 as false.
    const std::vector<std::pair<std::optional<DefaultsValue>, bool>> storedFlagOnly{
        {true, true}, {false, false}, {std::string("NO"), true}, {std::int64_t{0}, true}, {std::nullopt, true}};
    expectReadings<bool>(PreferenceKey::mcpEnabled, [&] { return preferences.mcpEnabled(); }, storedFlagOnly);
    expectReadings<bool>(PreferenceKey::terminalEnabled, [&] { return preferences.terminalEnabled(); },
                         storedFlagOnly);
}

TEST_F(PreferencesFixture, IntegersAndPolicy)
{
    // Whole numbers are accepted in either numeric form; 7.5, text and booleans give the default
    // of 5. The value -3 comes back unchanged, so this getter sets no lower limit.
    const std::vector<std::pair<std::optional<DefaultsValue>, std::int64_t>> idle{
        {std::int64_t{7}, 7}, {7.0, 7}, {7.5, 5}, {std::string("7"), 5}, {false, 5}, {std::int64_t{-3}, -3}};
    expectReadings<std::int64_t>(PreferenceKey::idleTimeoutMinutes, [&] { return preferences.idleTimeoutMinutes(); },
                                 idle);
    expectReadings<std::int64_t>(PreferenceKey::batteryThreshold, [&] { return preferences.batteryThreshold(); },
                                 {{std::int64_t{33}, 33}, {std::string("33"), 10}});

    // Anything but an exact raw value gives sleepWhenLow, whether it is wrong letter case, another
    // type or nothing stored.
    const std::vector<std::pair<std::optional<DefaultsValue>, BatteryPolicy>> policy{
        {std::string("ignoreBattery"), BatteryPolicy::ignoreBattery},
        {std::string("IgnoreBattery"), BatteryPolicy::sleepWhenLow},
        {std::string("sleepWhenLow"), BatteryPolicy::sleepWhenLow},
        {std::int64_t{1}, BatteryPolicy::sleepWhenLow},
        {std::nullopt, BatteryPolicy::sleepWhenLow}};
    expectReadings<BatteryPolicy>(PreferenceKey::batteryPolicy, [&] { return preferences.batteryPolicy(); }, policy);

    // All three values differ from the defaults, so the result shows that each one reaches the
    // tracker settings: 7 × 60 = 420 and 90 × 60 = 5400 seconds.
    defaults.set(PreferenceKey::idleTimeoutMinutes, std::int64_t{7});
    defaults.set(PreferenceKey::toolCeilingMinutes, std::int64_t{90});
    defaults.set(PreferenceKey::holdWhileAwaitingPermission, true);
    EXPECT_EQ(preferences.trackerSettings(), (TrackerSettings{Seconds{420}, Seconds{5400}, true}));
}

TEST_F(PreferencesFixture, WritesTypedValuesAndRemovesCleared)
{
    preferences.setIdleTimeoutMinutes(15);
    preferences.setKeepDisplayOn(true);
    preferences.setBatteryPolicy(BatteryPolicy::ignoreBattery);
    preferences.setPort(49143);
    preferences.setTerminalLastSignal(clock.now());
    // Keys are spelled out here instead of taken from PreferenceKey. Renaming a key would leave
    // values stored under the old name unread, and this is where it would show.
    EXPECT_EQ(defaults.object("idleTimeoutMinutes"), DefaultsValue(std::int64_t{15}));
    EXPECT_EQ(defaults.object("keepDisplayOn"), DefaultsValue(true));
    EXPECT_EQ(defaults.object("batteryPolicy"), DefaultsValue(std::string("ignoreBattery")));
    // The port is stored as a 64-bit integer although the setting itself has 16 bits.
    EXPECT_EQ(defaults.object("listenerPort"), DefaultsValue(std::int64_t{49143}));
    EXPECT_EQ(defaults.object("terminal.lastSignal"), DefaultsValue(clock.now()));

    // Stored first so that clearing it has something to remove.
    preferences.setTerminalPort(50000);
    preferences.setTerminalPort(std::nullopt);
    preferences.setPort(std::nullopt);
    preferences.setTerminalLastSignal(std::nullopt);
    // Clearing must remove the key itself and not leave some placeholder value behind.
    EXPECT_EQ(defaults.object("terminal.port"), std::nullopt);
    EXPECT_EQ(defaults.object("listenerPort"), std::nullopt);
    EXPECT_EQ(defaults.object("terminal.lastSignal"), std::nullopt);
    EXPECT_EQ(preferences.terminalPort(), std::nullopt);
}

// Switching an agent on also records when, using the clock given to Preferences; switching it off
// removes that date.
TEST_F(PreferencesFixture, AgentKeysAndInstalledAt)
{
    EXPECT_EQ(Preferences::enabledKey(Agent::claude), "integration.claude.enabled");
    EXPECT_EQ(Preferences::installedAtKey(Agent::cursor), "integration.cursor.installedAt");
    EXPECT_EQ(Preferences::lastSignalKey(Agent::codex), "integration.codex.lastSignal");

    const Date first = clock.now();
    preferences.setEnabled(Agent::codex, true);
    clock.advance(Seconds{90});
    preferences.setEnabled(Agent::codex, true);
    EXPECT_TRUE(preferences.isEnabled(Agent::codex));
    // The second call came 90 seconds later and replaced the date of the first, even though the
    // agent was already on.
    EXPECT_EQ(preferences.installedAt(Agent::codex), first + Seconds{90});
    EXPECT_FALSE(preferences.isEnabled(Agent::claude));

    preferences.setLastSignal(Agent::codex, first);
    EXPECT_EQ(preferences.lastSignal(Agent::codex), first);
    defaults.set(Preferences::lastSignalKey(Agent::claude), 1'800'000'000.0); // a number is not a date
    EXPECT_EQ(preferences.lastSignal(Agent::claude), std::nullopt);

    // The enabled flag and the installation date change together, while the last signal has a life
    // of its own.
    preferences.setEnabled(Agent::codex, false);
    EXPECT_FALSE(preferences.isEnabled(Agent::codex));
    EXPECT_EQ(defaults.object(Preferences::installedAtKey(Agent::codex)), std::nullopt);
    EXPECT_EQ(preferences.lastSignal(Agent::codex), first); // untouched by switching off
}

TEST(PreferencesOnFile, EverySettingSurvivesARestart)
{
    stayvant::testing::TemporaryFolder folder;
    // The test does not create the Stayvant subfolder itself, so storing the settings has to work
    // without that step.
    const std::filesystem::path file = folder / "Stayvant/settings.json";
    // Fractions of .25 and .5 are exact in binary, so the dates can be compared for equality after
    // the trip through the file.
    const Date signal = dateFromSecondsSince1970(1'800'000'123.25);
    const Date installed = dateFromSecondsSince1970(1'800'000'456.5);
    {
        FileUserDefaults defaults(file);
        // A clock that stands still, so the date recorded by setEnabled is known in advance.
        Preferences preferences(defaults, [&] { return installed; });
        preferences.setIdleTimeoutMinutes(7);
        preferences.setToolCeilingMinutes(480);
        preferences.setHoldWhileAwaitingPermission(true);
        preferences.setKeepDisplayOn(true);
        preferences.setMcpEnabled(false);
        preferences.setTerminalEnabled(false);
        // Zero must come back as a port of 0 and not as none; the other port below tests the upper
        // limit.
        preferences.setTerminalPort(0);
        preferences.setTerminalLastSignal(signal);
        preferences.setPort(65535);
        preferences.setBatteryPolicy(BatteryPolicy::ignoreBattery);
        preferences.setBatteryThreshold(40);
        preferences.setEnabled(Agent::claude, true);
        preferences.setLastSignal(Agent::claude, signal);
        // Asserted because the readings below mean nothing if the file was not written.
        ASSERT_EQ(defaults.lastWriteError(), std::nullopt);
    }
    // The first store went out of scope with the block above, so these values can come only from
    // the file.
    FileUserDefaults defaults(file);
    Preferences preferences(defaults);
    EXPECT_EQ(preferences.idleTimeoutMinutes(), 7);
    EXPECT_EQ(preferences.toolCeilingMinutes(), 480);
    EXPECT_TRUE(preferences.holdWhileAwaitingPermission());
    EXPECT_TRUE(preferences.keepDisplayOn());
    EXPECT_FALSE(preferences.mcpEnabled());
    EXPECT_FALSE(preferences.terminalEnabled());
    EXPECT_EQ(preferences.terminalPort(), 0);
    EXPECT_EQ(preferences.terminalLastSignal(), signal);
    EXPECT_EQ(preferences.port(), 65535);
    EXPECT_EQ(preferences.batteryPolicy(), BatteryPolicy::ignoreBattery);
    EXPECT_EQ(preferences.batteryThreshold(), 40);
    EXPECT_TRUE(preferences.isEnabled(Agent::claude));
    EXPECT_EQ(preferences.installedAt(Agent::claude), installed);
    EXPECT_EQ(preferences.lastSignal(Agent::claude), signal);
    // This agent was never switched on, so enabling claude must not have affected it.
    EXPECT_FALSE(preferences.isEnabled(Agent::cursor));
}

TEST(PreferencesOnFile, AWrongTypeStillReadsAsNoneAfterARestart)
{
    stayvant::testing::TemporaryFolder folder;
    const std::filesystem::path file = folder / "settings.json";
    {
        FileUserDefaults defaults(file);
        // Written through the store directly, because the setters of Preferences would not put
        // text under these keys.
        defaults.set(PreferenceKey::port, std::string("49137"));
        defaults.set(PreferenceKey::mcpEnabled, std::string("false"));
    }
    FileUserDefaults defaults(file);
    Preferences preferences(defaults);
    // The text holds a valid port number, yet the type is kept in the file and the value is still
    // refused.
    EXPECT_EQ(preferences.port(), std::nullopt);
    EXPECT_TRUE(preferences.mcpEnabled()); // a text is not a stored boolean
}

} // namespace
