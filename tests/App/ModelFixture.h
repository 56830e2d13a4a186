#pragma once

#include "Core/App/AppModel.h"
#include "Core/App/EditionFeatures.h"
#include "Core/Integrations/FolderAccess.h"
#include "Core/Texts/AppLanguage.h"
#include "Platform/LoginItem.h"
#include "Platform/PowerSupply.h"
#include "Platform/UserDefaults.h"
#include "Platform/WakeAlarm.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeScheduler.h"

#include <QObject>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace stayvant::testing {

// Records what the model asks of the power assertion; a new identifier whenever type or reason change.
class FakePowerAssertion : public PowerAssertionControlling
{
public:
    std::optional<std::uint32_t> heldAssertionID() const override { return id; }
    void hold(bool display, std::string_view why) override
    {
        ++holds;
        if (refuse)
            return;
        if (!id || display != keepDisplayOn || why != reason)
            id = ++lastID;
        keepDisplayOn = display;
        reason = why;
    }
    void release() override
    {
        ++releases;
        id.reset();
    }
    void setLostHandler(std::function<void()> handler) override { lostHandler = std::move(handler); }
    // The system takes the held assertion back.
    void lose()
    {
        id.reset();
        if (lostHandler)
            lostHandler();
    }

    std::optional<std::uint32_t> id;
    bool keepDisplayOn = false;
    std::string reason;
    int holds = 0;
    int releases = 0;
    bool refuse = false;
    std::uint32_t lastID = 0;
    std::function<void()> lostHandler;
};

class FakeLoginItem : public LoginItem
{
public:
    Status status() const override { return current; }
    bool registerItem() override
    {
        current = onRegister;
        return true;
    }
    bool unregisterItem() override
    {
        current = Status::notRegistered;
        return true;
    }

    Status current = Status::notRegistered;
    Status onRegister = Status::enabled;
};

class FakeRunningApplications : public RunningApplications
{
public:
    std::vector<RunningApplication> running() const override
    {
        std::vector<RunningApplication> seen = all;
        if (afterLook)
            afterLook();
        return seen;
    }
    RunningApplication current() const override { return self; }

    std::vector<RunningApplication> all;
    RunningApplication self;
    std::function<void()> afterLook; // runs at every look, once it has been taken
};

// An edition that adds nothing but its folder access.
class MinimalEdition : public EditionFeatures
{
public:
    std::unique_ptr<FolderAccess> makeFolderAccess() override
    {
        ++foldersMade;
        return std::make_unique<UnrestrictedFolderAccess>();
    }
    int foldersMade = 0;
};

// Counts the notifications of one signal of the model.
class Notifications
{
public:
    template<typename Signal>
    Notifications(AppModel &model, Signal signal)
    {
        QObject::connect(&model, signal, &model, [this] { ++count; });
    }
    int take() { return std::exchange(count, 0); }
    int count = 0;
};

// A model over fakes: a clock the test moves, an in-memory settings store, a wake alarm that fires
// on demand, a scheduler whose delays pass when the test says, and the interface language set to
// English.
class ModelTest : public ::testing::Test
{
public:
    void SetUp() override { AppLanguage::select("en"); }
    void TearDown() override
    {
        model.reset();
        AppLanguage::select(std::nullopt);
    }

    AppModel &make()
    {
        auto powerObject = std::make_unique<FakePowerAssertion>();
        power = powerObject.get();
        auto alarmObject = std::make_unique<FakeWakeAlarm>();
        alarm = alarmObject.get();
        AppModelServices services;
        services.runningApplications = running;
        services.loginItem = realLoginItem ? realLoginItem : loginItem;
        services.wakeAlarm = std::move(alarmObject);
        services.presentAnotherInstanceAlert = [this] { ++alertsShown; };
        services.home = home;
        services.powerSupply = powerSupply;
        services.portPlan = portPlan;
        services.scheduler = &scheduler;
        model = std::make_unique<AppModel>(edition, Preferences(defaults, clock.clock()),
                                           std::move(powerObject), clock.clock(), std::move(services));
        return *model;
    }

    static Signal signal(Agent agent, std::string id, SignalKind kind = SignalKind::promptSubmitted)
    {
        return Signal{SignalSource::agent(agent), kind, std::move(id), std::nullopt};
    }
    // Applies a signal at the current time, as signal intake does, without evaluating.
    void apply(const Signal &s)
    {
        model->modifyTracker([&](SessionTracker &tracker) { tracker.apply(s, clock.now()); });
    }
    void addHold(std::string key, ExternalHold::Origin origin, std::string client, Seconds lasting,
                 std::optional<std::string> reason = std::nullopt)
    {
        AppModel::Holds holds = model->externalHolds();
        holds.insert_or_assign(std::move(key),
                               ExternalHold{std::move(origin), std::move(client), std::move(reason),
                                            clock.now(), clock.now() + lasting});
        model->setExternalHolds(std::move(holds));
    }

    FakeClock clock;
    FakeScheduler scheduler;
    InMemoryUserDefaults defaults;
    std::shared_ptr<MinimalEdition> edition = std::make_shared<MinimalEdition>();
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    std::shared_ptr<LoginItem> realLoginItem; // when set, used instead of the fake
    std::shared_ptr<FakeRunningApplications> running = std::make_shared<FakeRunningApplications>();
    std::shared_ptr<FakePowerSupply> powerSupply = std::make_shared<FakePowerSupply>();
    std::filesystem::path home = "/nonexistent-home";
    std::vector<std::uint16_t> portPlan; // empty: the real plan
    FakePowerAssertion *power = nullptr;
    FakeWakeAlarm *alarm = nullptr;
    int alertsShown = 0;
    std::unique_ptr<AppModel> model;
};

} // namespace stayvant::testing
