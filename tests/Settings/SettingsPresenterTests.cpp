/*
 * Connects the general and verification presenters to an AppModel from the shared fixture and
 * checks both directions: what a presenter sets reaches the model, and what changes in the model
 * shows in the presenter's values and signals. Stored preferences are written before make() builds
 * the model, and setModel() comes before a presenter is asked about it. Signal spies count the
 * notifications a view would get.
 */
#include "Core/Settings/GeneralSettingsPresenter.h"
#include "Core/Settings/VerificationPresenter.h"
#include "Core/Texts/ShellStrings.h"
#include "tests/App/ModelFixture.h"

#include <QSignalSpy>

using namespace stayvant;
using namespace stayvant::testing;

namespace {

using GeneralSettingsPresenterTest = ModelTest;
using VerificationPresenterTest = ModelTest;

TEST_F(GeneralSettingsPresenterTest, AStoredValueOutsideTheListShowsNoRowUntilOneIsChosen)
{
    // Stored before the model is made, like settings left by an earlier run. The lists offer
    // neither 12 nor 7.
    defaults.set(PreferenceKey::batteryThreshold, std::int64_t(12));
    defaults.set(PreferenceKey::idleTimeoutMinutes, std::int64_t(7));
    AppModel &m = make();
    GeneralSettingsPresenter presenter;
    presenter.setModel(&m);
    // The engine keeps using the stored values.
    EXPECT_EQ(m.batteryThreshold(), 12);
    EXPECT_EQ(m.idleTimeoutMinutes(), 7);
    // A Qt combo box uses -1 for having no current row.
    EXPECT_EQ(presenter.indexOf(QStringLiteral("threshold"), QVariant(m.batteryThreshold())), -1);
    EXPECT_EQ(presenter.indexOf(QStringLiteral("idleTimeout"), QVariant(m.idleTimeoutMinutes())), -1);

    // Takes the value out of the row map the way a view would: row 3 of 5, 10, 15, 20 carries 20.
    m.setBatteryThreshold(presenter.rows(QStringLiteral("threshold")).at(3).toMap().value(QStringLiteral("value")).toLongLong());
    EXPECT_EQ(m.batteryThreshold(), 20);
    // Preferences made anew over the same store show that the choice was written there and not
    // just kept in the model.
    EXPECT_EQ(Preferences(defaults).batteryThreshold(), 20);
    EXPECT_EQ(presenter.indexOf(QStringLiteral("threshold"), QVariant(m.batteryThreshold())), 3);
}

// QML hands every number over as a double, and flags and names as whatever the binding gave.
TEST_F(GeneralSettingsPresenterTest, ValuesFromTheViewFindTheirRows)
{
    struct Case
    {
        const char *picker;
        QVariant value;
        int row;
    };
    // A double matches only when it is whole: 10.0 finds row 1, while 10.5 is not cut down to 10.
    // Kinds are not mixed either, so 1.0 does not pass for true. An empty value and an unknown
    // picker both give -1.
    const Case cases[] = {
        {"threshold", QVariant(10.0), 1},
        {"threshold", QVariant(qint64(50)), 7},
        {"threshold", QVariant(10.5), -1},
        {"threshold", QVariant(QStringLiteral("ten")), -1},
        {"toolCeiling", QVariant(480.0), 4},
        {"permission", QVariant(true), 1},
        {"permission", QVariant(false), 0},
        {"permission", QVariant(1.0), -1},
        {"placement", QVariant(QStringLiteral("menuBar")), 2},
        {"batteryPolicy", QVariant(QStringLiteral("ignoreBattery")), 1},
        {"batteryPolicy", QVariant(), -1},
        {"nothing", QVariant(1.0), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GeneralSettingsPresenter::indexOf(QString::fromLatin1(c.picker), c.value), c.row)
            << c.picker << " " << c.value.toString().toStdString();
    EXPECT_TRUE(GeneralSettingsPresenter::rows(QStringLiteral("nothing")).isEmpty());
}

TEST_F(GeneralSettingsPresenterTest, TheThresholdIsOfferedOnlyWhileTheBatteryMaySleepAndSurvivesASwitch)
{
    AppModel &m = make();
    m.setBatteryThreshold(25);
    GeneralSettingsPresenter presenter;
    presenter.setModel(&m);
    QSignalSpy told(&presenter, &GeneralSettingsPresenter::batteryPolicyChanged);
    EXPECT_TRUE(presenter.showsThreshold());

    // Hides the threshold but leaves its value in the model, so that switching back brings 25 back
    // and not the default.
    presenter.setBatteryPolicy(QStringLiteral("ignoreBattery"));
    EXPECT_FALSE(presenter.showsThreshold());
    // One switch gives exactly one notification.
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(m.batteryThreshold(), 25);

    presenter.setBatteryPolicy(QStringLiteral("sleepWhenLow"));
    EXPECT_TRUE(presenter.showsThreshold());
    EXPECT_EQ(told.count(), 2);
    EXPECT_EQ(m.batteryThreshold(), 25);
}

TEST_F(GeneralSettingsPresenterTest, TheLoginItemShowsWhatTheSystemReportsAfterTheAttempt)
{
    AppModel &m = make();
    GeneralSettingsPresenter presenter;
    presenter.setModel(&m);
    // The fake login item reports this status after an attempt to register, which lets the test
    // play a refusal.
    loginItem->onRegister = LoginItem::Status::notRegistered; // refused
    presenter.setLaunchAtLogin(true);
    // The model takes the status reported after the attempt, not the value asked for.
    EXPECT_FALSE(m.launchAtLogin());
    loginItem->onRegister = LoginItem::Status::enabled;
    presenter.setLaunchAtLogin(true);
    EXPECT_TRUE(m.launchAtLogin());
    // Changed behind the application's back: seen when the tab asks again.
    loginItem->current = LoginItem::Status::notRegistered;
    presenter.refreshLaunchAtLogin();
    EXPECT_FALSE(m.launchAtLogin());
}

TEST_F(VerificationPresenterTest, TheTestSessionRowFollowsTheSignalsAndItsDeadline)
{
    AppModel &m = make();
    VerificationPresenter presenter;
    presenter.setModel(&m);
    QSignalSpy told(&presenter, &VerificationPresenter::testSessionChanged);
    EXPECT_FALSE(presenter.testSessionActive());

    presenter.sendTestSignal();
    EXPECT_TRUE(presenter.testSessionActive());
    // The exact number of notifications is left open; the view must be told at least once.
    EXPECT_GE(told.count(), 1);
    EXPECT_GE(presenter.assertionID(), 1);
    presenter.sendTestSignal();
    // A repeated start signal must not open a second session beside the first.
    EXPECT_EQ(m.activeSessions().size(), 1u);

    presenter.sendTestStop();
    EXPECT_FALSE(presenter.testSessionActive());
    // Stands for no assertion; a held one has an ID of 1 or more.
    EXPECT_EQ(presenter.assertionID(), -1);

    // Without a stop the session ends at its deadline, which the model's wake-up notices.
    presenter.sendTestSignal();
    // Forgets the notifications of the start, so that the count below can come only from the
    // deadline.
    told.clear();
    // Goes one second past the idle timeout: with 10 minutes that is 601 seconds. The test's clock
    // is moved by hand, so the model has to be told to look again.
    clock.advance(Seconds(double(m.idleTimeoutMinutes()) * 60 + 1));
    m.reevaluate();
    EXPECT_FALSE(presenter.testSessionActive());
    EXPECT_GE(told.count(), 1);
}

TEST_F(VerificationPresenterTest, ListenerTextAndCommandsFollowTheListener)
{
    AppModel &m = make();
    VerificationPresenter presenter;
    presenter.setModel(&m);
    // Text and commands have separate signals, and one change of the listener must give exactly
    // one of each.
    QSignalSpy text(&presenter, &VerificationPresenter::listenerTextChanged);
    QSignalSpy listener(&presenter, &VerificationPresenter::listenerChanged);

    m.setListener(ListenerStatus::listening(49143));
    EXPECT_EQ(presenter.listenerText(), QStringLiteral("127.0.0.1:49143"));
    EXPECT_EQ(presenter.startCommand().toStdString(), HookCommand::verificationCommand(49143, true));
    EXPECT_EQ(presenter.stopCommand().toStdString(), HookCommand::verificationCommand(49143, false));
    EXPECT_EQ(text.count(), 1);
    EXPECT_EQ(listener.count(), 1);

    m.setListener(ListenerStatus::listening(49129));
    EXPECT_EQ(presenter.startCommand().toStdString(), HookCommand::verificationCommand(49129, true));

    m.setListener(ListenerStatus::portConflict(49129, false));
    // A presenter shows missing commands as empty strings.
    EXPECT_TRUE(presenter.startCommand().isEmpty());
    EXPECT_TRUE(presenter.stopCommand().isEmpty());
    EXPECT_EQ(presenter.listenerText().toStdString(), ShellStrings::listenerPortConflictTerminal(49129, false));
    // Whether the shell function is ours changes the conflict's text.
    text.clear();
    m.setShellFunctionManaged(true);
    EXPECT_EQ(text.count(), 1);
    EXPECT_EQ(presenter.listenerText().toStdString(), ShellStrings::listenerPortConflictTerminal(49129, true));
}

// A presenter built on the model presenter follows a replaced model, and no longer the old one.
TEST_F(VerificationPresenterTest, FollowsOnlyTheModelItWasGiven)
{
    make();
    // Taking the model out of the fixture keeps it alive while make() builds the second one, so
    // both can send changes.
    const std::unique_ptr<AppModel> first = std::move(model);
    VerificationPresenter presenter;
    presenter.setModel(first.get());
    QSignalSpy text(&presenter, &VerificationPresenter::listenerTextChanged);

    AppModel &second = make();
    presenter.setModel(&second);
    // Replacing the model counts as one change of the text.
    EXPECT_EQ(text.count(), 1);
    first->setListener(ListenerStatus::listening(49137));
    // Still one, because the old model is no longer connected.
    EXPECT_EQ(text.count(), 1);
    second.setListener(ListenerStatus::listening(49143));
    EXPECT_EQ(text.count(), 2);
    EXPECT_EQ(presenter.listenerText(), QStringLiteral("127.0.0.1:49143"));
    // Tries detaching while both models still exist.
    presenter.setModel(nullptr);
}

} // namespace
