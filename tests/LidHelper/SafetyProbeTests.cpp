/*
 * Checks when the lid helper's safety probe refuses to run, using a made-up sysfs tree in a
 * temporary folder in place of the machine's own. Each table row is written out as device folders
 * full of attribute files, then the real zone and supply readers are pointed at them and the
 * probe's answer is compared with the expected one. The heat table keeps mains online so that only
 * temperature can cause a refusal, and the battery table writes no thermal zones so that only the
 * charge can. Every row gets a fresh tree, so nothing carries over.
 */
#include "Platform/SysfsPowerSupply.h"
#include "Platform/ThermalZones.h"
#include "VantorelLidHelper/SafetyProbe.h"

#include <gtest/gtest.h>

#include "tests/support/TemporaryFolder.h"

#include <map>

using namespace stayvant;
using namespace stayvant::testing;
using Refusal = LidHelper::Refusal;
namespace fs = std::filesystem;

namespace {

using Attributes = std::map<std::string, std::string>;

struct FakeSysfs
{
    // Must stay the first member: the two paths below are built from it, and members are
    // initialised in declaration order.
    TemporaryFolder folder;
    fs::path thermal = folder / "thermal";
    fs::path power = folder / "power_supply";

    FakeSysfs()
    {
        fs::create_directories(thermal);
        fs::create_directories(power);
    }
    // Each value gets a trailing newline, as sysfs attributes have, so the readers are tested with
    // it: online=0 becomes a file holding "0" and a line end.
    static void device(const fs::path &path, const Attributes &attributes)
    {
        fs::create_directories(path);
        for (const auto &[name, value] : attributes)
            writeFile(path / name, value + "\n");
    }
    // Builds both readers and the probe anew on each call, so call it after the devices are
    // written.
    std::optional<Refusal> refusal()
    {
        SysfsThermalZones zones(thermal);
        SysfsPowerSupply supply(power, {});
        return SystemSafetyProbe(zones, supply).refusal();
    }
};

const Attributes mainsOffline{{"type", "Mains"}, {"online", "0"}};
const Attributes mainsOnline{{"type", "Mains"}, {"online", "1"}};

TEST(SafetyProbe, Heat)
{
    struct Case
    {
        const char *name;
        std::vector<Attributes> zones;
        bool hot;
    };
    // Sysfs gives temperatures in thousandths of a degree Celsius, so 85000 is 85 °C. Reaching a
    // trip counts as hot, while 84999 against 85000 does not. In the last row the second zone has
    // passed its active trip, which is ignored, and sits exactly on its hot trip, which decides.
    const std::vector<Case> cases{
        {"passive trip reached", {{{"temp", "85000"}, {"trip_point_0_type", "passive"}, {"trip_point_0_temp", "85000"}}},
         true},
        {"below every trip", {{{"temp", "84999"}, {"trip_point_0_type", "critical"}, {"trip_point_0_temp", "85000"}}},
         false},
        {"active trip only starts fans",
         {{{"temp", "90000"}, {"trip_point_0_type", "active"}, {"trip_point_0_temp", "50000"}}}, false},
        {"trip at 0 is unset", {{{"temp", "30000"}, {"trip_point_0_type", "hot"}, {"trip_point_0_temp", "0"}}}, false},
        {"disabled zone",
         {{{"mode", "disabled"}, {"temp", "99000"}, {"trip_point_0_type", "critical"}, {"trip_point_0_temp", "90000"}}},
         false},
        {"unreadable zone skipped, the next one hot",
         {{{"temp", "garbage"}, {"trip_point_0_type", "critical"}, {"trip_point_0_temp", "1"}},
          {{"temp", "70000"},
           {"trip_point_0_type", "active"},
           {"trip_point_0_temp", "40000"},
           {"trip_point_1_type", "hot"},
           {"trip_point_1_temp", "70000"}}},
         true},
    };
    for (const Case &c : cases) {
        FakeSysfs sysfs;
        for (std::size_t i = 0; i < c.zones.size(); ++i)
            FakeSysfs::device(sysfs.thermal / ("thermal_zone" + std::to_string(i)), c.zones[i]);
        // Hot comes first, even on mains with a full battery.
        FakeSysfs::device(sysfs.power / "AC", mainsOnline);
        EXPECT_EQ(sysfs.refusal(), c.hot ? std::optional(Refusal::hot) : std::nullopt) << c.name;
    }
}

TEST(SafetyProbe, Battery)
{
    struct Case
    {
        const char *name;
        Attributes mains;
        std::map<std::string, Attributes> supplies;
        std::optional<Refusal> refusal;
    };
    // The limit is 20 %, and the share is not rounded up: 196 of 1000 is refused, 200 of 1000
    // runs. A full charge of 0 gives no share to compute, so in the last row BAT1 decides with 10
    // of 100.
    const std::vector<Case> cases{
        {"19.6 % on battery is 19", mainsOffline,
         {{"BAT0", {{"type", "Battery"}, {"energy_now", "196"}, {"energy_full", "1000"}}}}, Refusal::lowBattery},
        {"exactly 20 % runs", mainsOffline,
         {{"BAT0", {{"type", "Battery"}, {"charge_now", "200"}, {"charge_full", "1000"}}}}, std::nullopt},
        {"5 % on mains", mainsOnline, {{"BAT0", {{"type", "Battery"}, {"energy_now", "5"}, {"energy_full", "100"}}}},
         std::nullopt},
        {"a peripheral at 5 % is not the machine's battery", mainsOffline,
         {{"BAT0", {{"type", "Battery"}, {"charge_now", "80"}, {"charge_full", "100"}}},
          {"hid_mouse", {{"type", "Battery"}, {"scope", "Device"}, {"energy_now", "5"}, {"energy_full", "100"}}}},
         std::nullopt},
        {"charge_* units, low", mainsOffline,
         {{"BAT0", {{"type", "Battery"}, {"charge_now", "100"}, {"charge_full", "1000"}}}}, Refusal::lowBattery},
        {"a battery with no full charge is skipped for the next", mainsOffline,
         {{"BAT0", {{"type", "Battery"}, {"energy_now", "0"}, {"energy_full", "0"}}},
          {"BAT1", {{"type", "Battery"}, {"energy_now", "10"}, {"energy_full", "100"}}}},
         Refusal::lowBattery},
    };
    for (const Case &c : cases) {
        FakeSysfs sysfs;
        FakeSysfs::device(sysfs.power / "AC", c.mains);
        for (const auto &[name, attributes] : c.supplies)
            FakeSysfs::device(sysfs.power / name, attributes);
        EXPECT_EQ(sysfs.refusal(), c.refusal) << c.name;
    }
}

TEST(SafetyProbe, NoPowerInformationIsNoRefusal)
{
    EXPECT_EQ(batteryRefusal(std::nullopt), std::nullopt);
}

} // namespace
