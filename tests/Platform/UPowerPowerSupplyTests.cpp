/*
 * Runs UPowerPowerSupply against a mocked UPower on a private system bus. The fixture starts the
 * bus before the mock, adds a mains adapter and a battery at 80 percent, and keeps the battery's
 * object path. The tests then change properties through the mock and compare the state that
 * PowerSourceState or PowerSourceMonitor derives from them. Changes travel over the bus, so a test
 * that watches for one has to wait before it compares.
 */
#include "Core/Engine/PowerSource.h"
#include "Platform/UPowerPowerSupply.h"
#include "tests/support/PrivateBus.h"

#include <gtest/gtest.h>

#include <QDBusObjectPath>
#include <QDBusVariant>

using namespace stayvant;
using namespace stayvant::testing;
using namespace std::chrono_literals;

namespace {

const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
const QString upowerPath = QStringLiteral("/org/freedesktop/UPower");

class UPowerBus : public ::testing::Test
{
protected:
    PrivateBus system{PrivateBus::Kind::system};
    // Declared after the bus and so destroyed before it, while the bus it is attached to still
    // exists.
    std::unique_ptr<DBusMock> upower;
    QString batteryPath;

    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without
        // its bus.
        ASSERT_TRUE(system.isRunning()) << system.error().toStdString();
        upower = std::make_unique<DBusMock>(system, QStringLiteral("upower"), QStringLiteral("org.freedesktop.UPower"));
        ASSERT_TRUE(upower->isRunning()) << upower->error().toStdString();
        ok(mock("AddAC", {QStringLiteral("AC"), QStringLiteral("Mains")}));
        const QDBusMessage added =
            mock("AddDischargingBattery", {QStringLiteral("BAT0"), QStringLiteral("Internal"), 80.0, qint64(3600)});
        ok(added);
        batteryPath = added.arguments().value(0).toString();
    }

    QDBusMessage mock(const char *method, const QVariantList &arguments)
    {
        return upower->call(upowerPath, mockInterface, QLatin1String(method), arguments);
    }
    // ASSERT_EQ leaves only this helper, so the caller goes on after a failed reply, though the
    // test is marked as failed.
    static void ok(const QDBusMessage &reply)
    {
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    void setOnBattery(bool onBattery)
    {
        // Set takes its value as a D-Bus variant, hence the QDBusVariant around the plain bool.
        ok(upower->call(upowerPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                        {QStringLiteral("org.freedesktop.UPower"), QStringLiteral("OnBattery"),
                         QVariant::fromValue(QDBusVariant(onBattery))}));
    }
    // The tests treat energy as a percentage: 41.0 is expected to read as level 41.
    void setEnergy(const QString &device, double energy)
    {
        ok(mock("SetDeviceProperties",
                {QVariant::fromValue(QDBusObjectPath(device)),
                 QVariantMap{{QStringLiteral("Energy"), energy}}}));
    }
};

TEST_F(UPowerBus, ReadsBatteriesThatPowerTheSystem)
{
    // A UPS and a mouse are power sources too, but not the machine's battery.
    ok(mock("AddObject", {QStringLiteral("/org/freedesktop/UPower/devices/ups"), QStringLiteral("org.freedesktop.UPower.Device"),
                          QVariantMap{{QStringLiteral("Type"), uint(3)}, {QStringLiteral("PowerSupply"), true},
                                      {QStringLiteral("Energy"), 10.0}, {QStringLiteral("EnergyFull"), 100.0}},
                          QVariant::fromValue(QList<QVariant>())}));
    // The ups has PowerSupply set and the mouse does not, so that flag alone cannot rule out both.
    // Their energies, 10 and 5 of 100, are far from the expected 80, so taking either one for the
    // battery would show.
    ok(mock("AddObject", {QStringLiteral("/org/freedesktop/UPower/devices/mouse"), QStringLiteral("org.freedesktop.UPower.Device"),
                          QVariantMap{{QStringLiteral("Type"), uint(2)}, {QStringLiteral("PowerSupply"), false},
                                      {QStringLiteral("Energy"), 5.0}, {QStringLiteral("EnergyFull"), 100.0}},
                          QVariant::fromValue(QList<QVariant>())}));
    setOnBattery(true);
    UPowerPowerSupply supply(system.connect());
    EXPECT_EQ(PowerSourceState::current(supply), (PowerSourceState{true, 80}));
    setEnergy(batteryPath, 100.0 / 3.0);
    EXPECT_EQ(PowerSourceState::current(supply), (PowerSourceState{true, 33}));
}

TEST_F(UPowerBus, APropertyChangeReachesOnChangeOnce)
{
    std::vector<PowerSourceState> reported;
    PowerSourceMonitor monitor(std::make_shared<UPowerPowerSupply>(system.connect()),
                               [&](const PowerSourceState &state) { reported.push_back(state); });
    EXPECT_TRUE(monitor.hasNotificationSource());
    // The starting state comes from state() and must not be reported: the list compared below
    // begins with the change to battery.
    EXPECT_EQ(monitor.state(), (PowerSourceState{false, 80}));

    setOnBattery(true);
    EXPECT_TRUE(waitUntil([&] { return !reported.empty(); }));
    // Leaves time after the first report, so that a second one for the same change would be
    // caught.
    processEventsFor(300ms);
    EXPECT_EQ(reported, (std::vector<PowerSourceState>{{true, 80}}));

    setEnergy(batteryPath, 41.0); // the level alone
    EXPECT_TRUE(waitUntil([&] { return reported.size() == 2; }));
    ok(mock("RemoveDevice", {QVariant::fromValue(QDBusObjectPath(batteryPath))}));
    EXPECT_TRUE(waitUntil([&] { return reported.size() == 3; }));
    processEventsFor(300ms);
    // Once the battery is gone the level is nullopt, not 0, while the machine still counts as
    // running on battery.
    EXPECT_EQ(reported, (std::vector<PowerSourceState>{{true, 80}, {true, 41}, {true, std::nullopt}}));

    // A battery that appears is watched as well.
    const QDBusMessage added =
        mock("AddChargingBattery", {QStringLiteral("BAT1"), QStringLiteral("Internal"), 60.0, qint64(600)});
    ok(added);
    EXPECT_TRUE(waitUntil([&] { return reported.size() == 4; }));
    // The new battery has its own path, taken from the reply. Its arrival is the fourth report and
    // its energy change the fifth.
    setEnergy(added.arguments().value(0).toString(), 61.0);
    EXPECT_TRUE(waitUntil([&] { return reported.size() == 5; }));
    EXPECT_EQ(reported.back(), (PowerSourceState{true, 61}));
}

TEST_F(UPowerBus, WithoutUPowerThereIsNoInformation)
{
    // Made while UPower still runs, so that read() is tried on a supply whose service has gone
    // away since.
    UPowerPowerSupply supply(system.connect());
    EXPECT_TRUE(UPowerPowerSupply::isAvailable(system.connect()));
    upower->kill();
    EXPECT_TRUE(waitUntil([&] { return !UPowerPowerSupply::isAvailable(system.connect()); }));
    EXPECT_EQ(supply.read(), std::nullopt);
    // Having no information counts as running on the adapter.
    EXPECT_EQ(PowerSourceState::current(supply), PowerSourceState::adapter);
}

} // namespace
