#include "Platform/SysfsPowerSupply.h"

#include <gtest/gtest.h>

#include "tests/support/TemporaryFolder.h"

#include <map>

using namespace stayvant;
namespace fs = std::filesystem;

namespace {

struct SysfsPowerSupplyTest : ::testing::Test
{
    stayvant::testing::TemporaryFolder folder;
    fs::path root = folder / "power_supply";

    void supply(const std::string &name, const std::map<std::string, std::string> &attributes)
    {
        fs::create_directories(root / name);
        for (const auto &[attribute, value] : attributes)
            stayvant::testing::writeFile(root / name / attribute, value + "\n");
    }
};

TEST_F(SysfsPowerSupplyTest, NoFolderIsNoInformation)
{
    EXPECT_EQ(SysfsPowerSupply(root).read(), std::nullopt);
    fs::create_directories(root);
    EXPECT_EQ(SysfsPowerSupply(root).read(), (PowerSupplyReading{false, {}}));
}

TEST_F(SysfsPowerSupplyTest, ReadsBatteriesInNameOrderAndLinePower)
{
    supply("AC", {{"type", "Mains"}, {"online", "0"}});
    supply("BAT1", {{"type", "Battery"}, {"status", "Discharging"}, {"charge_now", "2000"}, {"charge_full", "3000"}});
    supply("BAT0", {{"type", "Battery"}, {"energy_now", "10"}, {"energy_full", "40"}, {"scope", "System"}});
    supply("hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"energy_now", "1"}, {"energy_full", "2"}});
    supply("ups", {{"type", "UPS"}, {"energy_now", "5"}, {"energy_full", "10"}});
    supply("BAT2", {{"type", "Battery"}, {"present", "0"}});
    supply("BAT3", {{"type", "Battery"}, {"energy_now", "garbage"}, {"energy_full", "40"}});

    const auto reading = SysfsPowerSupply(root).read();
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->onBattery);
    const std::vector<PowerSupplySource> expected{
        {true, 10, 40},                        // BAT0
        {true, 2000, 3000},                    // BAT1
        {false, std::nullopt, std::nullopt},   // BAT2, not present
        {true, std::nullopt, std::nullopt},    // BAT3 (charge files absent, energy unreadable)
        {false, 1, 2},                         // a peripheral
        {false, 5, 10},                        // the UPS
    };
    EXPECT_EQ(reading->sources, expected);
}

TEST_F(SysfsPowerSupplyTest, OnBatteryNeedsASystemBatteryAndNoLinePower)
{
    struct Row
    {
        std::map<std::string, std::map<std::string, std::string>> supplies;
        bool onBattery;
    };
    const std::map<std::string, std::string> battery{{"type", "Battery"}, {"status", "Discharging"}};
    const std::vector<Row> rows{
        {{{"AC", {{"type", "Mains"}, {"online", "1"}}}, {"BAT0", battery}}, false},
        {{{"AC", {{"type", "Mains"}, {"online", "0"}}}, {"BAT0", battery}}, true},
        {{{"AC", {{"type", "Mains"}, {"online", "0"}}}, {"usb", {{"type", "USB_PD"}, {"online", "1"}}}, {"BAT0", battery}},
         false},
        {{{"AC", {{"type", "Mains"}, {"online", "0"}}}}, false}, // no battery to run on
        {{{"BAT0", battery}}, true},                              // no line power listed: the status decides
        {{{"BAT0", {{"type", "Battery"}, {"status", "Charging"}}}}, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        fs::remove_all(root);
        fs::create_directories(root);
        for (const auto &[name, attributes] : rows[i].supplies)
            supply(name, attributes);
        EXPECT_EQ(SysfsPowerSupply(root).read()->onBattery, rows[i].onBattery) << "row " << i;
    }
}

TEST_F(SysfsPowerSupplyTest, HasNoNotifications)
{
    EXPECT_FALSE(SysfsPowerSupply(root).watch([] {}));
}

} // namespace
