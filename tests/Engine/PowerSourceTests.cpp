/*
 * Follows power information from raw supply readings to the decision whether holding is allowed.
 * batteryLevel turns the sources into a percentage, PowerSourceState combines that with whether
 * the machine runs on battery, and BatteryPolicy compares the state with a threshold.
 * PowerSourceMonitor keeps the current state and reports changes, which the tests trigger through
 * a FakePowerSupply.
 */
#include "Core/Engine/PowerSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace stayvant;

namespace {

// The leading true marks the source as a battery. Either amount may be absent, as a source need
// not report it.
PowerSupplySource battery(std::optional<double> current, std::optional<double> full)
{
    return {true, current, full};
}

TEST(BatteryLevel, RoundsHalvesAwayFromZeroAndSkipsWhatDoesNotQualify)
{
    struct Row
    {
        std::vector<PowerSupplySource> sources;
        std::optional<int> level;
    };
    // The level is current / full × 100, rounded. One of 8 is 12.5 and gives 13, where rounding
    // halves to even would give 12. A source counts only if it is a battery, has both amounts and
    // has a full amount above zero; one that does not count leaves an earlier level in place.
    const std::vector<Row> rows{
        {{battery(1, 3)}, 33},
        {{battery(2, 3)}, 67},
        {{battery(1, 8)}, 13}, // 12.5
        {{battery(3, 8)}, 38}, // 37.5
        {{battery(50, 100)}, 50},
        {{battery(0, 100)}, 0},
        {{battery(120, 100)}, 120}, // not clamped
        {{battery(1, 0)}, std::nullopt},
        {{battery(1, -5)}, std::nullopt},
        {{battery(1, std::nullopt)}, std::nullopt},
        {{battery(std::nullopt, 100)}, std::nullopt},
        {{PowerSupplySource{false, 40, 100}}, std::nullopt}, // a UPS or a peripheral
        {{battery(40, 100), battery(90, 100)}, 90},          // the last battery wins
        {{battery(40, 100), battery(1, 0)}, 40},
        {{battery(40, 100), PowerSupplySource{false, 5, 100}}, 40},
        {{}, std::nullopt},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(batteryLevel(rows[i].sources), rows[i].level) << "row " << i;
}

// No reading at all is treated as mains power with an unknown level, not as an error.
TEST(PowerSourceState, ReadingWithoutInformationIsTheAdapter)
{
    EXPECT_EQ(PowerSourceState::fromReading(std::nullopt), PowerSourceState::adapter);
    EXPECT_EQ(PowerSourceState::adapter, (PowerSourceState{false, std::nullopt}));
    EXPECT_EQ(PowerSourceState::fromReading(PowerSupplyReading{true, {battery(1, 3)}}), (PowerSourceState{true, 33}));
}

TEST(BatteryPolicy, AllowsHolding)
{
    struct Row
    {
        BatteryPolicy policy;
        PowerSourceState state;
        int threshold;
        bool allowed;
    };
    // Holding is refused only when the policy is sleepWhenLow, the machine is on battery and the
    // level is below the threshold. An unknown level acts as 100, so it passes a threshold of 50
    // but not one of 101.
    const std::vector<Row> rows{
        {BatteryPolicy::sleepWhenLow, {true, 10}, 10, true}, // exactly at the threshold
        {BatteryPolicy::sleepWhenLow, {true, 9}, 10, false},
        {BatteryPolicy::sleepWhenLow, {true, std::nullopt}, 50, true}, // unknown counts as full
        {BatteryPolicy::sleepWhenLow, {true, std::nullopt}, 101, false},
        {BatteryPolicy::sleepWhenLow, {false, 3}, 10, true},
        {BatteryPolicy::ignoreBattery, {true, 1}, 10, true},
        {BatteryPolicy::ignoreBattery, {false, 3}, 10, true},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].policy.allowsHolding(rows[i].state, rows[i].threshold), rows[i].allowed) << "row " << i;
}

TEST(BatteryPolicy, RawValuesAreExact)
{
    EXPECT_EQ(BatteryPolicy::fromRawValue("sleepWhenLow"), BatteryPolicy::sleepWhenLow);
    EXPECT_EQ(BatteryPolicy::fromRawValue("ignoreBattery"), BatteryPolicy::ignoreBattery);
    // Unknown text gives no policy here; choosing a fallback is left to the caller.
    for (const char *text : {"ignorebattery", "IgnoreBattery", "sleepwhenlow", " ignoreBattery", ""})
        EXPECT_EQ(BatteryPolicy::fromRawValue(text), std::nullopt) << text;
    EXPECT_EQ(BatteryPolicy(BatteryPolicy::ignoreBattery).id(), "ignoreBattery");
    EXPECT_EQ(BatteryPolicy::allCases[0], BatteryPolicy::sleepWhenLow);
    EXPECT_EQ(BatteryPolicy::allCases[1], BatteryPolicy::ignoreBattery);
    EXPECT_EQ(BatteryPolicy::thresholdChoices, (std::array<int, 8>{5, 10, 15, 20, 25, 30, 40, 50}));
}

// Gives each test a fresh supply and a list of the states reported to it.
struct MonitorFixture : ::testing::Test
{
    std::shared_ptr<FakePowerSupply> supply = std::make_shared<FakePowerSupply>();
    std::vector<PowerSourceState> reported;
    // The handler captures the fixture, which outlives the monitors because they are locals of the
    // test bodies.
    PowerSourceMonitor::ChangeHandler record()
    {
        return [this](const PowerSourceState &state) { reported.push_back(state); };
    }
};

// Six notifications lead to three reports. The move to battery at 80, the drop to 79 and the loss
// of information count; 79.2 of 100 rounds to 79 again and is dropped, because rounded states are
// compared and not raw readings.
TEST_F(MonitorFixture, ReportsOnlyRealChangesAfterTheFirstRead)
{
    supply->reading = PowerSupplyReading{false, {battery(80, 100)}};
    PowerSourceMonitor monitor(supply, record());
    EXPECT_EQ(monitor.state(), (PowerSourceState{false, 80}));
    EXPECT_TRUE(monitor.hasNotificationSource());
    EXPECT_TRUE(reported.empty()); // construction reads without reporting

    supply->notify(); // nothing changed
    supply->change(PowerSupplyReading{true, {battery(80, 100)}});
    supply->change(PowerSupplyReading{true, {battery(80, 100)}});        // the same state again
    supply->change(PowerSupplyReading{true, {battery(79, 100)}});        // the level alone
    supply->change(PowerSupplyReading{true, {battery(79.2, 100)}});      // rounds to the same level
    supply->change(std::nullopt);                                        // information gone
    EXPECT_EQ(reported, (std::vector<PowerSourceState>{{true, 80}, {true, 79}, PowerSourceState::adapter}));
    EXPECT_EQ(monitor.state(), PowerSourceState::adapter);
}

TEST_F(MonitorFixture, WithoutNotificationsKeepsTheFirstState)
{
    // Set before the monitor is built, so that it finds no notifications to subscribe to.
    supply->hasNotifications = false;
    supply->reading = PowerSupplyReading{true, {battery(50, 100)}};
    PowerSourceMonitor monitor(supply, record());
    EXPECT_FALSE(monitor.hasNotificationSource());
    // The supply now reads as mains power, but nothing prompts the monitor to read again, so it
    // stays at its first state.
    supply->change(PowerSupplyReading{false, {}});
    EXPECT_EQ(monitor.state(), (PowerSourceState{true, 50}));
    EXPECT_TRUE(reported.empty());
}

TEST_F(MonitorFixture, StopsWatchingWhenDestroyed)
{
    {
        PowerSourceMonitor monitor(supply, record());
    }
    // The fake's handler must be empty again, or a later change would call into a destroyed
    // monitor.
    EXPECT_FALSE(supply->changed);
}

} // namespace
