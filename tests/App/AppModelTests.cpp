/*
 * Exercises AppModel's settings, holds, manual timer, login item and detection of other copies
 * against fakes. What construction should read, such as stored defaults or the list of running
 * applications, is set before make() builds the model. The tests then act through the model and
 * check its state, the stored defaults and the fake power assertion. Two counters show side
 * effects: revision() goes up with evaluations, and take() gives the notifications since the
 * previous take().
 */
#include "ModelFixture.h"

#include "Core/Integrations/IntegrationsModel.h"
#include "tests/support/TemporaryFolder.h"

using namespace stayvant;
using stayvant::testing::FakeLoginItem;
using stayvant::testing::ModelTest;
using stayvant::testing::Notifications;

namespace {

using AppModelTest = ModelTest;

// Without a launch time the launchDate stays unset. The default identifier is the one shared by
// copies of this application; passing another makes the entry a different application.
RunningApplication copy(pid_t pid, std::optional<double> launched, std::string identifier = "stayvant")
{
    RunningApplication application;
    application.pid = pid;
    application.identifier = std::move(identifier);
    if (launched)
        application.launchDate = dateFromSecondsSince1970(*launched);
    return application;
}

} // namespace

TEST_F(AppModelTest, ConstructionReadsTheSettingsAndStartsNothing)
{
    defaults.set("idleTimeoutMinutes", std::int64_t(10));
    defaults.set("toolCeilingMinutes", std::int64_t(60));
    defaults.set("holdWhileAwaitingPermission", true);
    defaults.set("keepDisplayOn", true);
    defaults.set("mcpEnabled", false);
    defaults.set("terminalEnabled", true);
    defaults.set("terminal.port", std::int64_t(49143));
    defaults.set("batteryPolicy", std::string("ignoreBattery"));
    defaults.set("batteryThreshold", std::int64_t(25));
    loginItem->current = LoginItem::Status::enabled;

    make();

    EXPECT_EQ(model->idleTimeoutMinutes(), 10);
    // Minutes are stored but the tracker works in seconds: 10 becomes 600, and 60 becomes 3600.
    EXPECT_EQ(model->tracker().settings().idleTimeout, Seconds{600});
    EXPECT_EQ(model->tracker().settings().toolCeiling, Seconds{3600});
    EXPECT_TRUE(model->tracker().settings().holdWhileAwaitingPermission);
    EXPECT_TRUE(model->keepDisplayOn());
    EXPECT_FALSE(model->mcpEnabled());
    EXPECT_FALSE(model->isMCPEnabled());
    EXPECT_TRUE(model->terminalEnabled());
    EXPECT_EQ(model->terminalPort(), 49143);
    EXPECT_EQ(model->batteryPolicy(), BatteryPolicy::ignoreBattery);
    EXPECT_EQ(model->batteryThreshold(), 25);
    EXPECT_TRUE(model->launchAtLogin());
    EXPECT_FALSE(model->launchAtLoginNeedsApproval());
    EXPECT_FALSE(model->shellFunctionManaged());
    EXPECT_EQ(model->listener(), ListenerStatus::starting());
    EXPECT_EQ(model->powerSource(), PowerSourceState::adapter);

    EXPECT_EQ(edition->foldersMade, 1);
    EXPECT_EQ(model->integrations().home(), "/nonexistent-home");
    // Revision 0, no call on the power assertion and no armed alarm together show that
    // construction evaluated nothing.
    EXPECT_EQ(model->revision(), 0);
    EXPECT_EQ(power->holds + power->releases, 0);
    EXPECT_FALSE(alarm->armedAt);
}

TEST_F(AppModelTest, AnEqualSettingStillStoresAndReapplies)
{
    make();
    Notifications idle(*model, &AppModel::idleTimeoutMinutesChanged);
    Notifications tracker(*model, &AppModel::trackerChanged);
    // Deleting the key behind the model's back makes the next write visible: if the setter skipped
    // equal values, the key would stay missing.
    defaults.remove("idleTimeoutMinutes");

    model->setIdleTimeoutMinutes(model->idleTimeoutMinutes());
    EXPECT_EQ(idle.take(), 0);
    EXPECT_EQ(defaults.object("idleTimeoutMinutes"), DefaultsValue(std::int64_t(5)));
    EXPECT_EQ(tracker.take(), 2); // re-applied, then pruned by the evaluation
    EXPECT_EQ(model->revision(), 1);

    // A new timeout judges the sessions already tracked from the same evaluation on.
    apply(signal(Agent::claude, "one"));
    // 400 s is past the old timeout of 300 s but within the new one of 600 s, so the session still
    // holds only if the setter applies the new value before it evaluates.
    clock.advance(Seconds{400});
    model->setIdleTimeoutMinutes(10);
    EXPECT_EQ(idle.take(), 1);
    EXPECT_EQ(model->tracker().settings().idleTimeout, Seconds{600});
    EXPECT_TRUE(model->isHoldingAssertion());
}

TEST_F(AppModelTest, SettingsAreStoredAsAssigned)
{
    make();
    model->setToolCeilingMinutes(240);
    model->setHoldWhileAwaitingPermission(true);
    model->setKeepDisplayOn(true);
    model->setBatteryThreshold(20);
    // Set to the other policy and back, so that the stored spelling of both is checked.
    model->setBatteryPolicy(BatteryPolicy::ignoreBattery);
    EXPECT_EQ(defaults.stringValue("batteryPolicy"), "ignoreBattery");
    model->setBatteryPolicy(BatteryPolicy::sleepWhenLow);
    EXPECT_EQ(defaults.stringValue("batteryPolicy"), "sleepWhenLow");

    EXPECT_EQ(defaults.object("toolCeilingMinutes"), DefaultsValue(std::int64_t(240)));
    EXPECT_EQ(defaults.object("holdWhileAwaitingPermission"), DefaultsValue(true));
    EXPECT_EQ(defaults.object("keepDisplayOn"), DefaultsValue(true));
    EXPECT_EQ(defaults.object("batteryThreshold"), DefaultsValue(std::int64_t(20)));
    EXPECT_EQ(model->tracker().settings().toolCeiling, Seconds{240 * 60});
    // One evaluation for each of the six setter calls, counting both changes of the battery
    // policy.
    EXPECT_EQ(model->revision(), 6);
}

TEST_F(AppModelTest, SwitchingAnOriginOffRemovesItsHoldsOnly)
{
    defaults.set("terminalEnabled", true);
    make();
    addHold("mcp-1", ExternalHold::MCP{}, "Zed", Seconds{600});
    addHold("mcp-2", ExternalHold::MCP{}, "Ode", Seconds{600});
    addHold("terminal:1", ExternalHold::Terminal{}, "cargo", Seconds{600});
    // An edition hold belongs to neither switch, so it has to outlast both of them.
    model->setEditionHold("p", "make", "", "", "Watching make", clock.now());
    const auto revision = model->revision();

    model->setMcpEnabled(false);
    // Four holds less the two from MCP. Both go in a single evaluation, which is why the revision
    // rises by one and not by two.
    EXPECT_EQ(model->externalHolds().size(), 2u);
    EXPECT_FALSE(model->externalHolds().contains("mcp-1"));
    EXPECT_EQ(model->revision(), revision + 1);
    EXPECT_EQ(power->reason, "Running in a terminal: cargo");

    // Switching the origin back on stores the setting but restores no hold, and with nothing to
    // evaluate the revision stays put.
    model->setMcpEnabled(true);
    EXPECT_EQ(model->externalHolds().size(), 2u);
    EXPECT_EQ(model->revision(), revision + 1);
    EXPECT_EQ(defaults.object("mcpEnabled"), DefaultsValue(true));

    model->setTerminalEnabled(false);
    EXPECT_EQ(model->externalHolds().size(), 1u);
    EXPECT_TRUE(model->externalHolds().contains("edition:p"));
    EXPECT_EQ(defaults.object("terminalEnabled"), DefaultsValue(false));
}

TEST_F(AppModelTest, TheShellFunctionsPortIsStoredEvenWhenUnchanged)
{
    make();
    Notifications port(*model, &AppModel::terminalPortChanged);
    model->shellFunctionRewritten(49129);
    EXPECT_EQ(port.take(), 1);
    // The port is now unchanged but its key is gone: the second call must write it again without
    // announcing a change.
    defaults.remove("terminal.port");
    model->shellFunctionRewritten(49129);
    EXPECT_EQ(port.take(), 0);
    EXPECT_EQ(defaults.object("terminal.port"), DefaultsValue(std::int64_t(49129)));
}

TEST_F(AppModelTest, EditionHoldsAndTheManualTimer)
{
    make();
    Notifications holds(*model, &AppModel::externalHoldsChanged);
    const Date since = clock.now() - Seconds{30};
    model->setEditionHold("42", "make", "first", "gearshape", "Watching make", since);
    // The same id replaces the earlier hold completely, start time included: the hold expected
    // below begins at clock.now(), not 30 s before.
    model->setEditionHold("42", "cargo", "second", "hammer", "Watching cargo", clock.now());
    ASSERT_EQ(model->externalHolds().size(), 1u);
    const ExternalHold &hold = model->externalHolds().at("edition:42");
    EXPECT_EQ(hold, (ExternalHold{ExternalHold::Edition{"second", "hammer", "Watching cargo"}, "cargo",
                                  std::nullopt, clock.now(), distantFuture}));
    EXPECT_EQ(holds.take(), 2);

    const auto revision = model->revision();
    // Removing an unknown id still sends a notification but causes no evaluation, so the revision
    // does not move.
    model->removeEditionHold("unknown");
    EXPECT_EQ(holds.take(), 1);
    EXPECT_EQ(model->revision(), revision);
    model->removeEditionHold("42");
    EXPECT_TRUE(model->externalHolds().empty());
    EXPECT_EQ(model->revision(), revision + 1);

    // The explicit optional selects the overload that takes minutes; the calls further down pass a
    // Date and so give an end time. Zero minutes leaves the timer off, and 30 gives an end 1800 s
    // from now.
    model->keepAwake(std::optional<std::int64_t>(0));
    EXPECT_EQ(model->manual(), ManualMode::off());
    model->keepAwake(std::optional<std::int64_t>(30));
    EXPECT_EQ(model->manual(), ManualMode::until(clock.now() + Seconds{1800}));
    EXPECT_TRUE(model->isManualActive());
    EXPECT_EQ(power->reason, "Keep awake turned on manually");

    const auto before = model->revision();
    // An end time that is not in the future is ignored: the running timer keeps its end and
    // nothing is evaluated.
    model->keepAwake(clock.now());
    EXPECT_EQ(model->manual(), ManualMode::until(clock.now() + Seconds{1800}));
    EXPECT_EQ(model->revision(), before);
    // A future end replaces the current one even when it comes sooner, here 60 s instead of 1800
    // s.
    model->keepAwake(clock.now() + Seconds{60});
    EXPECT_EQ(model->manual(), ManualMode::until(clock.now() + Seconds{60}));

    model->stopManual();
    EXPECT_EQ(model->manual(), ManualMode::off());
    EXPECT_FALSE(model->isHoldingAssertion());
}

TEST_F(AppModelTest, TheLoginItemShowsTheSystemsStatus)
{
    make();
    // The fake takes this status on registration. The model must show what the system reports, not
    // what was asked for, so launchAtLogin() stays false after being set to true.
    loginItem->onRegister = LoginItem::Status::requiresApproval;
    model->setLaunchAtLogin(true);
    EXPECT_FALSE(model->launchAtLogin());
    EXPECT_TRUE(model->launchAtLoginNeedsApproval());

    // Changed outside the model, as when the user approves the item in the system's settings;
    // refreshLaunchAtLogin() picks it up.
    loginItem->current = LoginItem::Status::enabled;
    model->refreshLaunchAtLogin();
    EXPECT_TRUE(model->launchAtLogin());
    EXPECT_FALSE(model->launchAtLoginNeedsApproval());
    model->setLaunchAtLogin(false);
    EXPECT_FALSE(model->launchAtLogin());
}

TEST_F(AppModelTest, TheAutostartEntryIsTheLoginItem)
{
    // Declared before the model, so the folder is destroyed after it.
    stayvant::testing::TemporaryFolder folder;
    // The test keeps its own shared pointer to ask for the entry's path once the services have
    // been moved into the model.
    auto autostart = std::make_shared<AutostartLoginItem>(folder.path(), "/usr/bin/stayvant");
    AppModelServices services;
    services.loginItem = autostart;
    services.wakeAlarm = std::make_unique<FakeWakeAlarm>();
    services.home = "/nonexistent-home";
    AppModel withEntry(edition, Preferences(defaults),
                       std::make_unique<stayvant::testing::FakePowerAssertion>(), clock.clock(),
                       std::move(services));
    EXPECT_FALSE(withEntry.launchAtLogin());
    withEntry.setLaunchAtLogin(true);
    EXPECT_TRUE(withEntry.launchAtLogin());
    EXPECT_TRUE(std::filesystem::exists(autostart->entryPath()));
    withEntry.openLoginItemsSettings();
    EXPECT_FALSE(withEntry.launchAtLoginNeedsApproval());
}

TEST_F(AppModelTest, OtherCopiesComeFromTheRunningApplications)
{
    running->self = copy(200, 1000);
    // Of these, 100 has another identifier and 200 is the running copy itself, which leaves 300.
    // It was launched later (2000 against 1000), so it is not an older instance.
    running->all = {copy(100, std::nullopt, "stayvant-other"), copy(200, 1000), copy(300, 2000)};
    make();
    ASSERT_EQ(model->otherInstances().size(), 1u);
    EXPECT_EQ(model->otherInstances().front().pid, 300);
    EXPECT_FALSE(model->olderInstanceRunning());

    // Launched at the same moment as this copy, 150 counts as older, having the lower pid. It is
    // added after make(), so the model has to read the list again when asked.
    running->all.push_back(copy(150, 1000));
    EXPECT_TRUE(model->olderInstanceRunning());
}

TEST_F(AppModelTest, TheVersionFallsBackWhenTheBuildGaveNone)
{
    EXPECT_EQ(AppModel::appVersion(""), "1.0");
    EXPECT_EQ(AppModel::appVersion("2.3"), "2.3");
    // The version built in varies, so the test asks only that it is not empty.
    EXPECT_FALSE(AppModel::appVersion().empty());
}
