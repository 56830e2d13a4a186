/*
 * Covers reading power supplies from a folder laid out like sysfs and following their changes. The
 * fixture writes attribute files into a temporary folder, SysfsPowerSupply turns them into a
 * reading, and PowerSourceMonitor reduces that to on battery or not and a percentage. Changes
 * reach the monitor in two ways: an event on a socket, played here by InjectedEvents, or a timer
 * that re-reads the charge while on battery. Writing the files alone announces nothing, so a test
 * that relies on events changes the files first and then sends one.
 */
#include "Platform/SysfsPowerSupply.h"

#include "Core/Engine/PowerSource.h"

#include <gtest/gtest.h>

#include "tests/support/EventLoop.h"
#include "tests/support/TemporaryFolder.h"

#include <cerrno>
#include <cstring>
#include <map>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace stayvant;
using namespace stayvant::testing;
using namespace std::chrono_literals;
using namespace std::string_view_literals;
namespace fs = std::filesystem;

namespace {

struct SysfsPowerSupplyTest : ::testing::Test
{
    stayvant::testing::TemporaryFolder folder;
    // Only a path at first; the folder appears with the first supply, or when a test makes it.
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
    // A folder that exists but is empty is an answer: not on battery, no sources.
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
    // Each row says whether it counts as a present system battery, then gives the current and the
    // full charge. BAT1 has no energy files, so its charge files are used; BAT3's full value is
    // readable, but without a current one both are left out. The mains adapter is not a source.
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
    // An online line supply rules out battery operation, even when it is the USB_PD one and AC is
    // off. The battery's own status decides where no line power is listed.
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
        // The supply helper only adds or rewrites files, so the supplies of the row before have to
        // go first.
        fs::remove_all(root);
        fs::create_directories(root);
        for (const auto &[name, attributes] : rows[i].supplies)
            supply(name, attributes);
        EXPECT_EQ(SysfsPowerSupply(root).read()->onBattery, rows[i].onBattery) << "row " << i;
    }
}

TEST(SysfsUevents, OnlyPowerSupplyEventsCount)
{
    // A message counts when one of its NUL-separated fields is exactly SUBSYSTEM=power_supply; the
    // path in the header is not enough. The sv suffix keeps each literal's full length, where a
    // plain char pointer would end at the first NUL.
    const struct
    {
        std::string_view message;
        bool powerSupply;
    } rows[] = {
        {"change@/devices/LNXSYSTM:00/PNP0C0A:00/power_supply/BAT0\0ACTION=change\0"
         "DEVPATH=/devices/LNXSYSTM:00/PNP0C0A:00/power_supply/BAT0\0SUBSYSTEM=power_supply\0"
         "POWER_SUPPLY_NAME=BAT0\0SEQNUM=4711\0"sv,
         true},
        {"change@/devices/ACPI0003:00/power_supply/AC\0ACTION=change\0SUBSYSTEM=power_supply"sv, true}, // no final NUL
        // Below a supply, but another subsystem's device.
        {"add@/devices/ACPI0003:00/power_supply/AC/hwmon3\0ACTION=add\0"
         "DEVPATH=/devices/ACPI0003:00/power_supply/AC/hwmon3\0SUBSYSTEM=hwmon\0"sv,
         false},
        {"change@/devices/virtual/net/eth0\0ACTION=change\0SUBSYSTEM=net\0"sv, false},
        {"change@/x\0SUBSYSTEM=power_supply_extra\0"sv, false},
        {"change@/x\0XSUBSYSTEM=power_supply\0"sv, false},
        {""sv, false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(isPowerSupplyUevent(row.message), row.powerSupply) << std::string(row.message.substr(0, 40));
}

TEST(SysfsUevents, TheKernelSocketOpens)
{
    const int fd = openKernelUeventSocket();
    EXPECT_GE(fd, 0) << "no NETLINK_KOBJECT_UEVENT socket: " << std::strerror(errno);
    if (fd >= 0)
        ::close(fd);
}

// Stands in for the kernel's uevent socket: the supply gets one end, the test sends on the other.
class InjectedEvents
{
public:
    InjectedEvents()
    {
        int ends[2];
        // Sequenced packets keep each send a separate message, as the kernel's socket does, and a
        // non-blocking end lets a reader stop once nothing is left.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) == 0) {
            m_supplyEnd = ends[0];
            m_testEnd = ends[1];
        }
    }
    ~InjectedEvents()
    {
        if (m_testEnd >= 0)
            ::close(m_testEnd);
        // Once handed over, the end belongs to the supply; closing it here again could hit an
        // unrelated descriptor with the same number.
        if (!m_handedOver && m_supplyEnd >= 0)
            ::close(m_supplyEnd);
    }

    // Hands the supply its end; counts how often it was asked.
    UeventSocketOpener opener()
    {
        // Captures this, so the object has to outlive a supply that may still open the socket. The
        // same end is returned each time, so it serves for one opening.
        return [this] {
            ++opened;
            m_handedOver = true;
            return m_supplyEnd;
        };
    }
    void send(std::string_view message) const
    {
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end
        // the test program.
        ASSERT_EQ(::send(m_testEnd, message.data(), message.size(), MSG_NOSIGNAL), ssize_t(message.size()));
    }
    // Whether the supply's end is still open.
    bool supplyEndOpen() const
    {
        // A poll without waiting: 0 means nothing to report, so the other end is open, and a
        // closed peer shows as POLLHUP.
        pollfd fd{m_testEnd, POLLIN, 0};
        return ::poll(&fd, 1, 0) == 0 || !(fd.revents & POLLHUP);
    }

    int opened = 0;

private:
    int m_supplyEnd = -1;
    int m_testEnd = -1;
    bool m_handedOver = false;
};

const std::string_view powerSupplyEvent =
    "change@/devices/ACPI0003:00/power_supply/AC\0ACTION=change\0SUBSYSTEM=power_supply\0POWER_SUPPLY_NAME=AC\0"sv;
const std::string_view otherEvent = "change@/devices/virtual/net/eth0\0ACTION=change\0SUBSYSTEM=net\0"sv;

struct WatchedSysfs : SysfsPowerSupplyTest
{
    InjectedEvents events;
    std::vector<PowerSourceState> changes;

    // Tests of this fixture start on battery at 50 percent, written before the monitor first
    // reads.
    void SetUp() override { mains(false, "Discharging", 50); }

    // One mains adapter and one battery.
    void mains(bool online, const std::string &status, int percent)
    {
        supply("AC", {{"type", "Mains"}, {"online", online ? "1" : "0"}});
        supply("BAT0", {{"type", "Battery"}, {"status", status}, {"energy_now", std::to_string(percent)},
                        {"energy_full", "100"}});
    }
    std::unique_ptr<PowerSourceMonitor> watch(std::chrono::milliseconds chargeInterval)
    {
        // The interval sets the timer for re-reading the charge: an hour keeps it out of a test,
        // 10 ms makes it act soon.
        return std::make_unique<PowerSourceMonitor>(
            std::make_shared<SysfsPowerSupply>(root, events.opener(), chargeInterval),
            [this](const PowerSourceState &state) { changes.push_back(state); });
    }
    bool changedTo(std::vector<PowerSourceState> expected)
    {
        // Compares the whole history, so a missing or wrong change fails the wait.
        return waitUntil([&] { return changes == expected; });
    }
};

TEST_F(WatchedSysfs, PowerSupplyEventsReachTheMonitor)
{
    const auto monitor = watch(1h);
    EXPECT_TRUE(monitor->hasNotificationSource());
    EXPECT_EQ(monitor->state(), (PowerSourceState{true, 50}));

    mains(true, "Charging", 50);
    events.send(powerSupplyEvent);
    EXPECT_TRUE(changedTo({{false, 50}}));

    // Another subsystem's event is not a reason to look.
    mains(true, "Charging", 60);
    events.send(otherEvent);
    processEventsFor(100ms);
    EXPECT_EQ(changes, (std::vector<PowerSourceState>{{false, 50}}));

    // A batch with ours among others.
    mains(false, "Discharging", 60);
    events.send(otherEvent);
    events.send(powerSupplyEvent);
    events.send(powerSupplyEvent);
    EXPECT_TRUE(changedTo({{false, 50}, {true, 60}}));
}

TEST_F(WatchedSysfs, TheChargeIsReReadOnATimerOnlyOnBattery)
{
    const auto monitor = watch(10ms);
    mains(false, "Discharging", 40); // no event: the kernel sends none for a percent
    EXPECT_TRUE(changedTo({{true, 40}}));

    mains(true, "Charging", 40);
    events.send(powerSupplyEvent);
    EXPECT_TRUE(changedTo({{true, 40}, {false, 40}}));
    mains(true, "Charging", 45);
    // About twenty timer intervals: 45 would have been noticed by now if the timer still ran.
    processEventsFor(200ms);
    EXPECT_EQ(changes, (std::vector<PowerSourceState>{{true, 40}, {false, 40}})) << "still re-reading on mains";

    mains(false, "Discharging", 45);
    events.send(powerSupplyEvent);
    EXPECT_TRUE(changedTo({{true, 40}, {false, 40}, {true, 45}}));
    // No event this time; going back to battery has started the timer again.
    mains(false, "Discharging", 30);
    EXPECT_TRUE(changedTo({{true, 40}, {false, 40}, {true, 45}, {true, 30}}));
}

TEST_F(WatchedSysfs, TheEventSocketIsOpenOnlyWhileWatched)
{
    {
        SysfsPowerSupply supply(root, events.opener(), 10ms);
        EXPECT_TRUE(supply.read());
        EXPECT_EQ(events.opened, 0) << "reading opened the event socket";

        EXPECT_TRUE(supply.watch([] {}));
        EXPECT_TRUE(supply.watch([] {})); // a new handler, the same socket
        EXPECT_EQ(events.opened, 1);
        EXPECT_TRUE(events.supplyEndOpen());

        // An empty handler ends the watch and closes the socket.
        supply.watch({});
        EXPECT_FALSE(events.supplyEndOpen());
    }

    // A new pair, because the first one's supply end is closed by now. This time the destructor
    // has to close it.
    InjectedEvents more;
    {
        SysfsPowerSupply supply(root, more.opener());
        EXPECT_TRUE(supply.watch([] {}));
        EXPECT_TRUE(more.supplyEndOpen());
    }
    EXPECT_FALSE(more.supplyEndOpen()) << "destroyed without closing";
}

TEST_F(SysfsPowerSupplyTest, WithoutTheKernelsEventsThereAreNoNotifications)
{
    fs::create_directories(root);
    // An opener that fails; watch then says so by returning false.
    SysfsPowerSupply supply(root, [] { return -1; });
    EXPECT_FALSE(supply.watch([] {}));
}

} // namespace
