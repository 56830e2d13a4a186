// The lid-closed mode with its real bus client and registration, against the built lid helper on
// a private system bus, with logind and polkit stand-ins.
#include "Core/Texts/LocalizedText.h"
#include "DirectFeatures/LidClosedMode.h"
#include "LidHelperShared/LidHelper.h"
#include "Platform/LidHelperClient.h"
#include "Platform/ThermalZones.h"

#include "tests/App/ModelFixture.h"
#include "tests/LidHelper/HelperMachine.h"
#include "tests/support/EventLoop.h"
#include "tests/support/PrivateBus.h"

#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace stayvant;
using namespace stayvant::testing;
using namespace std::chrono_literals;

namespace {

const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
const QString polkitPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");

// Joins the real mode, bus client and registration to a helper running on a private bus. Each test
// calls start() itself, because the tests differ in whether the bus can launch the helper and in
// how polkit answers.
class LidClosedDaemonTest : public ModelTest
{
public:
    // `polkitTemplate`: dbusmock's "polkitd" (allows what it is told to) or a file of ours.
    void start(bool activatable = true, const QString &polkitTemplate = QStringLiteral("polkitd"))
    {
        machine = std::make_unique<HelperMachine>(activatable);
        bus = std::make_unique<PrivateBus>(PrivateBus::Kind::system, machine->activation());
        ASSERT_TRUE(bus->isRunning()) << bus->error().toStdString();
        logind = std::make_unique<DBusMock>(*bus, QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1"));
        polkit = std::make_unique<DBusMock>(*bus, polkitTemplate, QStringLiteral("org.freedesktop.PolicyKit1"));
        ASSERT_TRUE(logind->isRunning()) << logind->error().toStdString();
        ASSERT_TRUE(polkit->isRunning()) << polkit->error().toStdString();
        if (polkitTemplate == QStringLiteral("polkitd"))
            polkit->call(polkitPath, mockInterface, QStringLiteral("SetAllowed"),
                         {QStringList{QLatin1String(LidHelper::polkitAction)}});

        defaults.set(LidClosedMode::defaultsKey, true);
        make();
        LidClosedServices services;
        services.defaults = &defaults;
        auto clientObject = std::make_unique<DBusLidHelperClient>(bus->address());
        // Taken before ownership moves into the services. The pointer is good only as long as the
        // mode exists.
        client = clientObject.get();
        services.client = std::move(clientObject);
        services.registration = std::make_unique<DBusLidHelperRegistration>(bus->connect());
        services.thermal = std::make_unique<FakeThermalZones>();
        // Fixed answers for power and confirmation keep the state of the real machine, and a
        // question nobody would answer, out of the tests.
        services.powerSource = [] { return PowerSourceState::adapter; };
        services.confirmEnable = [] { return true; };
        mode = std::make_unique<LidClosedMode>(std::move(services));
    }

    // The daemon's errors are printed while the machine still exists, then the mode goes before
    // the bus it talks over. A fatal failure inside start() can leave later members empty, hence
    // the null checks.
    void TearDown() override
    {
        if (HasFailure() && machine)
            std::cerr << "The daemon's standard error:\n" << machine->daemonErrors();
        mode.reset();
        if (bus)
            if (const pid_t pid = helperProcess(*bus))
                ::kill(pid, SIGKILL);
        ModelTest::TearDown();
    }

    // Returns as soon as the status matches; the 20 seconds are a limit for slow starts of the
    // helper, not a fixed wait.
    bool statusSoon(const LidClosedStatus &status)
    {
        return waitUntil([&] { return mode->status() == status; }, 20s);
    }
    bool locksSoon(int count)
    {
        return waitUntil([&] { return lidSwitchLocks(*logind) == count; }, 20s);
    }
    bool onTheBus(const QString &uniqueName)
    {
        // Asks over a connection of its own, so the answer does not depend on the client still
        // being connected.
        QDBusConnection connection = bus->connect();
        return connection.interface()->isServiceRegistered(uniqueName).value();
    }

    std::unique_ptr<HelperMachine> machine;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<DBusMock> logind;
    std::unique_ptr<DBusMock> polkit;
    DBusLidHelperClient *client = nullptr;
    std::unique_ptr<LidClosedMode> mode;
};

// One full round: waiting, active with one lock at logind, then waiting again with no lock and the
// client's connection closed.
TEST_F(LidClosedDaemonTest, HoldsTheLidSwitchWhileTheEngineHolds)
{
    start();
    mode->attach(*model);
    EXPECT_TRUE(statusSoon(LidClosedStatus::waiting()));
    EXPECT_EQ(client->connection(), 0u); // nothing asked of the helper yet

    model->setIsHoldingAssertion(true);
    ASSERT_TRUE(statusSoon(LidClosedStatus::active()));
    EXPECT_TRUE(locksSoon(1));
    // Kept from the time of the hold, because after the release the client has no connection to
    // ask, and the old name is what must vanish from the bus.
    const QString name = client->uniqueName();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_TRUE(onTheBus(name));

    model->setIsHoldingAssertion(false);
    EXPECT_TRUE(statusSoon(LidClosedStatus::waiting()));
    EXPECT_TRUE(locksSoon(0));
    EXPECT_TRUE(waitUntil([&] { return client->connection() == 0 && !onTheBus(name); }));
}

TEST_F(LidClosedDaemonTest, AnAdministratorAuthorizesItOnce)
{
    start(true, supportFile(QStringLiteral("dbusmock/polkit_challenge.py")));
    mode->attach(*model);
    model->setIsHoldingAssertion(true);
    ASSERT_TRUE(statusSoon(LidClosedStatus::needsApproval()));
    EXPECT_EQ(lidSwitchLocks(*logind), 0);

    mode->approve();
    EXPECT_TRUE(statusSoon(LidClosedStatus::active()));
    EXPECT_TRUE(locksSoon(1));

    // The one interactive question was ours, with the interaction flag.
    std::vector<uint> flags;
    // The fourth argument of polkit's CheckAuthorization is its flags, where 1 allows user
    // interaction. The count must be exactly one: the helper's other checks may not open a dialog.
    for (const QVariantList &arguments : polkitChecks(*polkit))
        flags.push_back(arguments.value(3).toUInt());
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 1u), 1) << flags.size() << " checks";
}

// Silence from polkit and a refusal must lead to different texts, and in neither case may a lock
// or a state file remain.
TEST_F(LidClosedDaemonTest, AStalledPolkitIsNoRefusal)
{
    start();
    polkit->call(polkitPath, mockInterface, QStringLiteral("SimulateHang"), {true});
    mode->attach(*model);
    model->setIsHoldingAssertion(true);
    // The helper waits for polkit as long as it may, then says that the check did not answer.
    EXPECT_TRUE(statusSoon(LidClosedStatus::unavailable(localized("direct.lid.checkUnanswered"))))
        << LidClosedMode::statusText(mode->status());
    // If the two texts were equal, the status checks in this test could not tell one outcome from
    // the other.
    EXPECT_NE(localized("direct.lid.checkUnanswered"), localized("direct.lid.notAllowed"));
    EXPECT_EQ(lidSwitchLocks(*logind), 0);
    EXPECT_FALSE(std::filesystem::exists(machine->stateFile));

    // polkit answers again, with a refusal: that is said as one, and still nothing is held.
    polkit->call(polkitPath, mockInterface, QStringLiteral("SetAllowed"), {QStringList()});
    polkit->call(polkitPath, mockInterface, QStringLiteral("SimulateHang"), {false});
    // Letting go and holding again makes the mode ask the helper anew.
    model->setIsHoldingAssertion(false);
    model->setIsHoldingAssertion(true);
    EXPECT_TRUE(statusSoon(LidClosedStatus::unavailable(localized("direct.lid.notAllowed"))))
        << LidClosedMode::statusText(mode->status());
    EXPECT_EQ(lidSwitchLocks(*logind), 0);
    EXPECT_FALSE(std::filesystem::exists(machine->stateFile));
}

TEST_F(LidClosedDaemonTest, AMissingHelperIsSaid)
{
    // Without activation the bus has no way to launch the helper, so the mode has to report it as
    // missing.
    start(false);
    mode->attach(*model);
    model->setIsHoldingAssertion(true);
    EXPECT_TRUE(statusSoon(LidClosedStatus::unavailable(localized("direct.lid.helperMissing"))));
}

// On a bus with activation, a message to the helper's name would launch it again. Stopping must
// therefore not send one once the helper has gone.
TEST_F(LidClosedDaemonTest, QuittingAfterTheHelperEndedStartsNoNewOne)
{
    start();
    mode->attach(*model);
    model->setIsHoldingAssertion(true);
    ASSERT_TRUE(statusSoon(LidClosedStatus::active()));
    const pid_t first = helperProcess(*bus);
    ASSERT_GT(first, 0);
    ::kill(first, SIGTERM);
    // Waits for the first helper's clean exit, so that stop() below really meets a bus without a
    // helper.
    ASSERT_TRUE(waitUntil([&] { return machine->exitStatuses() == "0\n"; }, 20s));

    mode->stop(); // releases over the connection it has, without starting the helper
    EXPECT_EQ(client->connection(), 0u);
    // Gives a helper launched by mistake time to appear on the bus or to leave another exit
    // status; both are checked next.
    processEventsFor(500ms);
    EXPECT_EQ(helperProcess(*bus), 0);
    EXPECT_EQ(machine->exitStatuses(), "0\n");
}

} // namespace
