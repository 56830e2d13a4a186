// The lid-closed mode over fakes of the helper, its registration, the sensors and the warning.
#include "Core/Texts/LocalizedText.h"
#include "DirectFeatures/LidClosedMode.h"
#include "DirectFeatures/LidClosedPresenter.h"
#include "Platform/LidHelperClient.h"
#include "Platform/ThermalZones.h"

#include "tests/App/ModelFixture.h"
#include "tests/DirectFeatures/LidClosedDoubles.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

using namespace stayvant;
using namespace stayvant::testing;
using Call = FakeLidHelperClient::Call;
using Service = LidHelperServiceStatus;
using LidHelper::Refusal;

namespace {

// The name that meaningOfLidHelperError reads as an interruption, so an answer carrying it sets
// off the single retry.
const QString noReply = QStringLiteral("org.freedesktop.DBus.Error.NoReply");

LidHelperReply granted()
{
    return {0, std::nullopt, true, {}};
}
// A refusal is an ordinary reply with no call error. The reason text goes through refusalOf, so a
// word it doesn't know ends up as Refusal::failed.
LidHelperReply refused(const char *reason)
{
    return {0, std::nullopt, false, QString::fromLatin1(reason)};
}
LidHelperReply done()
{
    return {};
}
// The message matters as much as the name: for errors without a text of their own it becomes the
// status text, and when it is empty the name is shown instead.
LidHelperReply error(const QString &name, const char *message = "it went wrong")
{
    return {0, LidHelperCallError{name, QString::fromLatin1(message)}, false, {}};
}

TEST(LidClosedRules, TheEvaluationTable)
{
    // Two made-up words in place of localized texts, so the notFound and notAllowed rows show
    // which of the two was picked.
    const LidClosedTexts texts{"missing", "denied"};
    struct Row
    {
        LidClosedSituation situation;
        LidClosedDecision expected;
    };
    using A = LidClosedAction;
    // A situation reads: enabled, service, refusal, holding. Off wins over the rest, and a refusal
    // gives release whether or not the engine holds. The acquire row has no status, because the
    // helper's answer decides it; until then the old status stays.
    const Row rows[] = {
        {{false, Service::enabled, std::nullopt, true}, {A::none, LidClosedStatus::off()}},
        {{false, Service::notFound, std::nullopt, false}, {A::none, LidClosedStatus::off()}},
        {{true, Service::enabled, Refusal::hot, true}, {A::release, LidClosedStatus::suspended(Refusal::hot)}},
        {{true, Service::enabled, Refusal::lowBattery, false},
         {A::release, LidClosedStatus::suspended(Refusal::lowBattery)}},
        {{true, Service::enabled, std::nullopt, true}, {A::acquire, std::nullopt}},
        {{true, Service::enabled, std::nullopt, false}, {A::release, LidClosedStatus::waiting()}},
        {{true, Service::requiresApproval, std::nullopt, true}, {A::none, LidClosedStatus::needsApproval()}},
        {{true, Service::notFound, std::nullopt, true}, {A::none, LidClosedStatus::unavailable("missing")}},
        {{true, Service::notAllowed, std::nullopt, true}, {A::none, LidClosedStatus::unavailable("denied")}},
    };
    for (const Row &row : rows) {
        const auto decision = decideLidClosed(row.situation, texts);
        EXPECT_EQ(decision, row.expected) << "enabled " << row.situation.enabled << ", service "
                                          << int(row.situation.service) << ", holding " << row.situation.holding;
    }
}

TEST(LidClosedRules, WhatErrorsAndRefusalsMean)
{
    using M = LidHelperErrorMeaning;
    // The names ending in X and the com.example one are near misses: a known name with something
    // appended, or a known ending under another prefix, must fall through to other. So must the
    // empty name.
    const std::pair<std::string_view, M> errors[] = {
        {"org.freedesktop.DBus.Error.NoReply", M::interrupted},
        {"org.freedesktop.DBus.Error.ServiceUnknown", M::helperMissing},
        {"org.freedesktop.DBus.Error.NameHasNoOwner", M::helperMissing},
        {"org.freedesktop.DBus.Error.Spawn.ChildExited", M::helperMissing},
        {"org.freedesktop.DBus.Error.Spawn.ExecFailed", M::helperMissing},
        {"org.freedesktop.systemd1.NoSuchUnit", M::helperMissing},
        {"org.freedesktop.DBus.Error.AccessDenied", M::accessDenied},
        {"com.orsolin.vantorel.lidhelper.Error.AuthorizationUnanswered", M::unanswered},
        {"com.orsolin.vantorel.lidhelper.Error.AuthorizationUnansweredX", M::other},
        {"org.freedesktop.DBus.Error.Disconnected", M::disconnected},
        {"org.freedesktop.DBus.Error.Failed", M::other},
        {"org.freedesktop.DBus.Error.NoReplyX", M::other},
        {"com.example.Spawn.ExecFailed", M::other},
        {"", M::other},
    };
    for (const auto &[name, meaning] : errors)
        EXPECT_EQ(meaningOfLidHelperError(name), meaning) << name;

    EXPECT_EQ(refusalOf("lowBattery"), Refusal::lowBattery);
    EXPECT_EQ(refusalOf("hot"), Refusal::hot);
    // The match is exact and case-sensitive, so "Hot" is not hot. Unknown words count as a failure
    // of the helper, never as a condition that passes by itself.
    for (const std::string_view other : {"failed", "", "Hot", "cold"})
        EXPECT_EQ(refusalOf(other), Refusal::failed) << other;
}

// Runs a mode over the doubles and a real model. The mode owns the fakes, so client, registration
// and thermal are valid only while that mode lives. The doubles must outlive the mode in turn,
// since its power source and warning callbacks point back into them.
class LidClosedModeTest : public ModelTest
{
public:
    LidClosedMode &makeMode()
    {
        // Must come before services(), which copies the value into the new registration. Changing
        // initialService after this has no effect on the mode; later verdicts go through
        // finishRefresh.
        doubles.initialService = initialService;
        mode = std::make_unique<LidClosedMode>(doubles.services(defaults));
        // services() makes new fakes each time, so the shortcuts are taken again after it; older
        // ones would point into the previous mode.
        client = doubles.client;
        registration = doubles.registration;
        thermal = doubles.thermal;
        return *mode;
    }

    // A mode switched on in an earlier run, attached to a model.
    LidClosedMode &attachedOn()
    {
        // Stored before the mode is built, so it comes up switched on without going through
        // setEnabled.
        defaults.set(LidClosedMode::defaultsKey, true);
        make();
        makeMode().attach(*model);
        return *mode;
    }

    // Turns the loop once per change, so holding and then letting go reaches the mode as two
    // evaluations, an acquire followed by a release, instead of merging into the final state.
    void setHolding(bool holding)
    {
        model->setIsHoldingAssertion(holding);
        QCoreApplication::processEvents(); // the mode evaluates on the next turn of the loop
    }
    // What the 20-second timer does.
    void renewal()
    {
        // Found by object name, which the mode must keep. A failed ASSERT here leaves only this
        // helper: the failure is recorded, but the calling test goes on.
        auto *timer = mode->findChild<QTimer *>(QStringLiteral("lidClosedRenewal"));
        ASSERT_TRUE(timer);
        ASSERT_TRUE(timer->isActive());
        QMetaObject::invokeMethod(timer, "timeout");
    }
    // Tells a setting never written (nullopt) from one written as false, which is how a cancelled
    // switch-on differs from a switch-off.
    std::optional<bool> stored() const
    {
        const auto value = defaults.object(LidClosedMode::defaultsKey);
        if (!value)
            return std::nullopt;
        return std::get<bool>(*value);
    }

    void TearDown() override
    {
        // The mode goes first, since it is attached to the model that the base fixture takes down.
        mode.reset();
        ModelTest::TearDown();
    }

    Service initialService = Service::enabled;
    LidClosedDoubles doubles;
    FakeLidHelperClient *client = nullptr;
    FakeLidHelperRegistration *registration = nullptr;
    FakeThermalZones *thermal = nullptr;
    // References into doubles, so a test can write powerSource or confirm directly and the mode's
    // callbacks see it on their next call. They must be declared after doubles.
    PowerSourceState &powerSource = doubles.powerSource;
    bool &confirm = doubles.confirm;
    int &warnings = doubles.warnings;
    std::unique_ptr<LidClosedMode> mode;
};

TEST_F(LidClosedModeTest, LaunchingWithTheModeOffSendsNothing)
{
    make();
    makeMode().attach(*model);
    setHolding(true);
    // Stopping a mode that was never on must be just as silent: there is no lease to give back and
    // no reason to open a connection.
    mode->stop();
    EXPECT_TRUE(client->calls.empty());
    EXPECT_EQ(client->made, 0u);
    EXPECT_EQ(mode->status(), LidClosedStatus::off());
    EXPECT_FALSE(mode->isRenewing());
}

TEST_F(LidClosedModeTest, SwitchingOnAsksFirstAndACancelStoresNothing)
{
    make();
    makeMode().attach(*model);
    // The refusal has to come before anything is stored or started. Nothing is written, not even
    // false, and the renewal timer stays idle.
    confirm = false;
    mode->setEnabled(true);
    EXPECT_EQ(warnings, 1);
    EXPECT_FALSE(mode->isEnabled());
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(mode->status(), LidClosedStatus::off());
    EXPECT_FALSE(mode->isRenewing());

    confirm = true;
    mode->setEnabled(true);
    EXPECT_TRUE(mode->isEnabled());
    EXPECT_EQ(stored(), true);
    // One refresh in total, so the cancelled attempt did not ask for a verdict; only the confirmed
    // one did.
    EXPECT_EQ(registration->refreshes, 1);
    EXPECT_TRUE(mode->isRenewing());
    EXPECT_EQ(mode->status(), LidClosedStatus::waiting());
    EXPECT_TRUE(client->calls.empty()); // nothing to let go of
    // Already on, so there is no further question: the count stays at 2, one for the cancel and
    // one for the confirmation.
    mode->setEnabled(true);
    EXPECT_EQ(warnings, 2);
}

TEST_F(LidClosedModeTest, HoldsWhileTheEngineHoldsAndRenewsWithTheTimer)
{
    attachedOn();
    EXPECT_EQ(mode->status(), LidClosedStatus::waiting());
    setHolding(true);
    ASSERT_EQ(client->unanswered(), 1u);
    EXPECT_EQ(client->pending.front().leaseSeconds, LidClosedMode::leaseSeconds);
    // leaseRequested turns true when the acquire is sent, not when it is granted. That is what
    // lets a later release go out even if the grant is still on its way.
    EXPECT_TRUE(mode->leaseRequested());
    EXPECT_EQ(mode->status(), LidClosedStatus::waiting()); // until the helper answers
    client->answer(granted());
    EXPECT_EQ(mode->status(), LidClosedStatus::active());

    // The helper served this connection: its verdict stands, no new polkit question.
    const int refreshes = registration->refreshes;
    renewal();
    EXPECT_EQ(client->calls, (std::vector{Call::acquire, Call::acquire}));
    EXPECT_EQ(registration->refreshes, refreshes);
    // A refusal on renewal replaces active at once; an earlier grant gives no grace. The mode
    // keeps renewing after it, which is why the next renewal has a request to answer.
    client->answer(refused("lowBattery"));
    EXPECT_EQ(mode->status(), LidClosedStatus::suspended(Refusal::lowBattery));
    renewal();
    client->answer(refused("bogus"));
    EXPECT_EQ(mode->status(), LidClosedStatus::suspended(Refusal::failed));
}

TEST_F(LidClosedModeTest, TheEngineStoppingReleasesAndTheAnswerClosesTheConnection)
{
    attachedOn();
    setHolding(true);
    client->answer(granted());
    // The status and leaseRequested change as soon as the release is sent, while the connection
    // stays open until its answer arrives.
    setHolding(false);
    EXPECT_EQ(mode->status(), LidClosedStatus::waiting());
    EXPECT_FALSE(mode->leaseRequested());
    EXPECT_EQ(client->calls.back(), Call::release);
    client->answer(done());
    EXPECT_EQ(client->open, 0u);

    // An acquire sent before the release's answer keeps the connection.
    setHolding(true);
    client->answer(granted());
    setHolding(false);
    // Two calls are now waiting, the release and the new acquire, and they are answered oldest
    // first. Closing on the release's answer would cut off the acquire behind it, so the
    // connection number must stay the same.
    setHolding(true);
    const std::uint64_t connection = client->open;
    client->answer(done()); // the release
    EXPECT_EQ(client->open, connection);
    client->answer(granted());
    EXPECT_EQ(mode->status(), LidClosedStatus::active());
}

TEST_F(LidClosedModeTest, AGrantArrivingAfterTheLeaseWasLetGoIsIgnored)
{
    attachedOn();
    setHolding(true);
    setHolding(false); // the release goes out before the grant comes back
    // This answers the acquire, although a release has followed it. Taking it at face value would
    // show active with no lease held.
    client->answer(granted());
    EXPECT_EQ(mode->status(), LidClosedStatus::waiting());
    client->answer(done());
    EXPECT_EQ(client->open, 0u);

    // Switched off while the request is on its way.
    setHolding(true);
    // The same late grant, but now with off to protect: it must not bring a switched-off mode back
    // to active.
    mode->setEnabled(false);
    client->answer(granted());
    EXPECT_EQ(mode->status(), LidClosedStatus::off());
}

TEST_F(LidClosedModeTest, OneInterruptionIsRetriedAndASecondIsShown)
{
    attachedOn();
    setHolding(true);
    // The retry goes out at once, without waiting for the timer, so two acquires are recorded
    // before any renewal.
    client->answer(error(noReply));
    EXPECT_EQ(client->calls, (std::vector{Call::acquire, Call::acquire}));
    client->answer(granted());
    EXPECT_EQ(mode->status(), LidClosedStatus::active());

    // The grant in between restores the allowance of one retry. Two calls so far, plus the renewal
    // and its retry, make 4; the second interruption is shown and no fifth call follows.
    renewal();
    client->answer(error(noReply, "no answer"));
    client->answer(error(noReply, "no answer"));
    EXPECT_EQ(client->calls.size(), 4u);
    EXPECT_EQ(client->unanswered(), 0u);
    EXPECT_EQ(mode->status(), LidClosedStatus::unavailable("no answer"));
    // A helper gone takes its verdict with it: the next renewal asks polkit again.
    const int refreshes = registration->refreshes;
    renewal();
    EXPECT_EQ(registration->refreshes, refreshes + 1);
}

TEST_F(LidClosedModeTest, ErrorsOfTheHelper)
{
    attachedOn();
    setHolding(true);
    // A missing helper has its own localized text, so the message sent with the error is not used.
    client->answer(error(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")));
    EXPECT_EQ(mode->status(), LidClosedStatus::unavailable(localized("direct.lid.helperMissing")));

    // Denied while polkit says yes: the bus policy refused us, and the message says so.
    renewal();
    client->answer(error(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), "policy says no"));
    // A denial alone doesn't say who refused. The fresh verdict settles it: enabled shows the
    // helper's message, requiresApproval asks for approval, and notAllowed shows the localized
    // refusal.
    registration->finishRefresh(Service::enabled);
    EXPECT_EQ(mode->status(), LidClosedStatus::unavailable("policy says no"));

    // Denied, and polkit wants an administrator.
    renewal();
    client->answer(error(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")));
    registration->finishRefresh(Service::requiresApproval);
    EXPECT_EQ(mode->status(), LidClosedStatus::needsApproval());
    registration->finishRefresh(Service::notAllowed);
    EXPECT_EQ(mode->status(), LidClosedStatus::unavailable(localized("direct.lid.notAllowed")));

    // Our own connection dropped: made again by the next call, the status left alone.
    registration->finishRefresh(Service::enabled);
    client->answer(granted());
    renewal();
    client->answer(error(QStringLiteral("org.freedesktop.DBus.Error.Disconnected")));
    EXPECT_EQ(client->open, 0u);
    EXPECT_EQ(mode->status(), LidClosedStatus::active());
    renewal();
    // With an empty message the error's name is shown, so the status line never ends up blank.
    client->answer(error(QStringLiteral("org.example.Odd"), ""));
    EXPECT_EQ(mode->status(), LidClosedStatus::unavailable("org.example.Odd"));
}

TEST_F(LidClosedModeTest, PausesOnHeatAndLowBattery)
{
    attachedOn();
    setHolding(true);
    client->answer(granted());
    // The mode reads the sensors when it evaluates, so the change takes effect with the renewal.
    // It then gives the lease back itself, without waiting for the helper to refuse.
    thermal->hot = true;
    renewal();
    EXPECT_EQ(mode->status(), LidClosedStatus::suspended(Refusal::hot));
    EXPECT_EQ(client->calls.back(), Call::release);
    client->answer(done());

    thermal->hot = false;
    // On battery at 19 percent the mode pauses. The limit is exclusive: 20 is usable, and so are
    // an unknown level and any level off battery, such as 5.
    powerSource = {true, 19};
    renewal();
    EXPECT_EQ(mode->status(), LidClosedStatus::suspended(Refusal::lowBattery));
    for (const PowerSourceState usable : {PowerSourceState{true, 20}, PowerSourceState{true, std::nullopt},
                                          PowerSourceState{false, 5}}) {
        powerSource = usable;
        renewal();
        EXPECT_EQ(client->calls.back(), Call::acquire) << usable.batteryLevel.value_or(-1);
        client->answer(granted());
    }
}

TEST_F(LidClosedModeTest, SwitchingOffWhileActiveReleasesWithAWaitAndCloses)
{
    attachedOn();
    setHolding(true);
    client->answer(granted());
    mode->setEnabled(false);
    // Switching off waits for the release, unlike the plain release when the engine stops. The
    // wait blocks the caller, so its limit may not exceed two seconds.
    EXPECT_EQ(client->calls.back(), Call::releaseAndWait);
    EXPECT_EQ(client->waits, std::vector{LidClosedMode::releaseLimit});
    EXPECT_LE(LidClosedMode::releaseLimit, std::chrono::milliseconds(2000));
    // Closed by the time setEnabled returns; the test gives no answer in between.
    EXPECT_EQ(client->open, 0u);
    EXPECT_EQ(mode->status(), LidClosedStatus::off());
    EXPECT_EQ(stored(), false);
    EXPECT_FALSE(mode->isRenewing());
    EXPECT_FALSE(mode->leaseRequested());
}

TEST_F(LidClosedModeTest, StopGivesTheLeaseBackAndLeavesTheBus)
{
    attachedOn();
    setHolding(true);
    client->answer(granted());
    mode->stop();
    EXPECT_EQ(client->calls.back(), Call::releaseAndWait);
    EXPECT_EQ(client->open, 0u);
    EXPECT_FALSE(mode->isRenewing());
    // Stopping ends the lease but not the user's choice, so the next launch starts with the mode
    // on. Switching off stores false instead.
    EXPECT_EQ(stored(), true);

    // The engine lets go as the application ends: nothing more reaches the helper.
    const std::size_t calls = client->calls.size();
    // Both would normally make the mode act. After stop() neither may send a call or open a second
    // connection, so made stays at 1.
    setHolding(false);
    registration->finishRefresh(Service::requiresApproval);
    EXPECT_EQ(client->calls.size(), calls);
    EXPECT_EQ(client->made, 1u);
}

TEST_F(LidClosedModeTest, AnAdministratorsApproval)
{
    // Set before attachedOn(), because makeMode() hands it to the registration. With approval
    // outstanding, the engine holding must not lead to an acquire.
    initialService = Service::requiresApproval;
    attachedOn();
    setHolding(true);
    EXPECT_EQ(mode->status(), LidClosedStatus::needsApproval());
    EXPECT_TRUE(client->calls.empty());

    mode->approve();
    EXPECT_EQ(registration->approvals, 1);
    // Cancelling leaves the status as it was, so the user can try again, while a failure shows its
    // message.
    Q_EMIT registration->approvalFinished(LidHelperApproval::cancelled, {});
    EXPECT_EQ(mode->status(), LidClosedStatus::needsApproval());
    Q_EMIT registration->approvalFinished(LidHelperApproval::failed, QStringLiteral("No agent"));
    EXPECT_EQ(mode->status(), LidClosedStatus::unavailable("No agent"));

    // The approval alone sends nothing to the helper. The acquire follows the verdict of enabled,
    // and it is the only call of the whole test.
    Q_EMIT registration->approvalFinished(LidHelperApproval::granted, {});
    registration->finishRefresh(Service::enabled);
    EXPECT_EQ(client->calls, std::vector{Call::acquire});
    client->answer(granted());
    EXPECT_EQ(mode->status(), LidClosedStatus::active());
}

TEST_F(LidClosedModeTest, ThePresenterShowsTheStatus)
{
    attachedOn();
    LidClosedPresenter presenter(*mode);
    int changes = 0;
    QObject::connect(&presenter, &LidClosedPresenter::changed, [&] { ++changes; });
    struct Row
    {
        LidClosedStatus status;
        const char *key; // none: the status's own text
    };
    const Row rows[] = {
        {LidClosedStatus::suspended(Refusal::lowBattery), "direct.lid.status.lowBattery"},
        {LidClosedStatus::suspended(Refusal::hot), "direct.lid.status.hot"},
        {LidClosedStatus::suspended(Refusal::failed), "direct.lid.status.failed"},
        {LidClosedStatus::unavailable("Name has no owner"), nullptr},
        {LidClosedStatus::off(), "direct.lid.status.off"},
        {LidClosedStatus::needsApproval(), "direct.lid.status.approval"},
        {LidClosedStatus::waiting(), "direct.lid.status.waiting"},
        {LidClosedStatus::active(), "direct.lid.status.active"},
    };
    for (const Row &row : rows) {
        // The key is looked up at run time and the result dereferenced unchecked, so each key in
        // the table must exist among the texts.
        const std::string expected = row.key ? localized(*TextKey::find(row.key)) : row.status.text;
        EXPECT_EQ(LidClosedMode::statusText(row.status), expected);
        EXPECT_FALSE(expected.empty());
    }
    // Live through the presenter.
    EXPECT_TRUE(presenter.enabled());
    EXPECT_FALSE(presenter.showsApproval());
    // The verdict shows even though the engine holds nothing: approval is asked for before it is
    // needed.
    registration->finishRefresh(Service::requiresApproval);
    EXPECT_TRUE(presenter.showsApproval());
    EXPECT_EQ(presenter.statusText().toStdString(), localized("direct.lid.status.approval"));
    presenter.setEnabled(false);
    EXPECT_FALSE(presenter.enabled());
    // At least one change for the verdict and one for switching off. The exact number is left
    // open, since one step may signal more than once.
    EXPECT_GE(changes, 2);
}

} // namespace
