/*
 * Shows the SettingsView in a test window, drives it with clicks and keys, and checks the model,
 * the shared navigation and the geometry of named items. show() builds a window coordinator and a
 * view over the fixture's model and makes that model if there is none. Preferences, login item or
 * edition therefore have to be set before the model is made, and a test that changes them later
 * drops the old model first. After a change the view has to settle before its items are measured
 * or read. Warnings from Qt during a test make it fail at the end.
 */
#include "Core/Integrations/HookCommand.h"
#include "Core/Menu/WindowCoordinator.h"
#include "Core/Settings/AboutPresenter.h"
#include "Core/Settings/SettingsNavigation.h"
#include "Core/Views/SymbolRenderer.h"
#include "Core/Views/Texts.h"
#include "Platform/LoginItem.h"
#include "tests/App/ModelFixture.h"
#include "tests/Views/LanguageFixture.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/ViewHarness.h"

#include <QDesktopServices>
#include <QQuickItem>
#include <QTest>
#include <QUrl>

using namespace stayvant;
using namespace stayvant::testing;

namespace {

// An edition that shows a donation view of the test's own.
class DonatingEdition : public MinimalEdition
{
public:
    // Reads the member at each call, so the test has to set the component before the view is
    // built.
    std::optional<EditionView> donationView() override { return EditionView{component, {}}; }
    QUrl component;
};

// Receives the addresses the desktop would open.
class Browser : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices finds this slot through the name "open" given to setUrlHandler, so it must
    // stay a slot that takes one QUrl. Having Q_OBJECT in a source file is also the reason for the
    // .moc include at the end.
    void open(const QUrl &url) { opened.append(url); }
};

// In page order, which the tests rely on elsewhere by number: verification is page 2 and about is
// page 3, counted from 0.
const SettingsTab allTabs[] = {SettingsTab::general, SettingsTab::integrations, SettingsTab::verification,
                               SettingsTab::about};

class SettingsViewTest : public ModelTest
{
public:
    void SetUp() override
    {
        AppLanguage::configure(LanguageTest::defaults(), LanguageTest::system());
        ModelTest::SetUp();
        // The navigation is one object for the whole process, so the tab left by an earlier test
        // would otherwise be the first one shown.
        SettingsNavigation::shared().setTab(SettingsTab::general);
        // Comes last, so that only warnings from the test itself count.
        QtWarnings::seen().clear();
    }
    void TearDown() override
    {
        // The view goes first, since it was given pointers to the coordinator and the model.
        harness.reset();
        windows.reset();
        // A view that warns (a binding that fails, a layout that never settles) fails.
        QtWarnings::expectNone();
        // Set after the view is gone, so that no page reacts to it any more.
        SettingsNavigation::shared().setTab(SettingsTab::general);
        ModelTest::TearDown();
    }

    QQuickItem *show()
    {
        harness.reset();
        windows.reset();
        // Keeps a model the test has prepared or already used. That is what lets a second window,
        // or the same window in another language, run on the same state.
        AppModel &m = model ? *model : make();
        windows = std::make_unique<WindowCoordinator>(m, defaults);
        harness = std::make_unique<ViewHarness>();
        return harness->show(QStringLiteral("SettingsView"),
                             {{QStringLiteral("model"), QVariant::fromValue(&m)},
                              {QStringLiteral("windows"), QVariant::fromValue(windows.get())}});
    }
    void showTab(SettingsTab tab)
    {
        SettingsNavigation::shared().setTab(tab);
        harness->settle();
    }
    QQuickItem *item(const char *name) const { return harness->item(QString::fromLatin1(name)); }
    QRectF sceneRect(const QQuickItem *item) const
    {
        // The item's own x and y are relative to its parent. Scene coordinates make items from
        // different parents comparable.
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    QString text(const char *name) const
    {
        QObject *object = harness->find(QString::fromLatin1(name));
        // A missing item gives an empty string, so the comparison fails instead of the test
        // crashing on a null pointer.
        return object ? object->property("text").toString() : QString();
    }

    // Declared before the coordinator and the view, so it is there before they are made and
    // destroyed after them.
    QtWarnings warnings;
    std::unique_ptr<WindowCoordinator> windows;
    std::unique_ptr<ViewHarness> harness;
};

const char *tabName(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return "general";
    case SettingsTab::integrations:
        return "integrations";
    case SettingsTab::verification:
        return "verification";
    case SettingsTab::about:
        return "about";
    }
    // The switch has no default, so compilers that check enumerations can point out a tab without
    // a name. This line covers values outside the enumeration.
    return "";
}

// Every visible item of the view lies within its width, and no picker is narrower than its widest
// row: nothing is cut off, also in long translations and right to left.
void expectNothingCutOff(const QQuickItem *root, qreal width, const std::string &where)
{
    const QList<QQuickItem *> items = root->findChildren<QQuickItem *>();
    for (const QQuickItem *item : items) {
        // Items without an object name are skipped, so a new control is checked here only if it
        // has been given one.
        if (!item->isVisible() || item->width() <= 0 || item->objectName().isEmpty())
            continue;
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        // Half a pixel of tolerance absorbs fractional layout positions: for a width of 560, a
        // right edge at 560.4 passes and one at 561 fails.
        EXPECT_GE(rect.left(), -0.5) << where << " " << item->objectName().toStdString();
        EXPECT_LE(rect.right(), width + 0.5) << where << " " << item->objectName().toStdString();
        // The combo box class is private to Qt, hence the check by class name. Its implicit width
        // is the room it asks for, so a smaller actual width would cut off the text.
        if (item->inherits("QQuickComboBox")) {
            EXPECT_GE(item->width(), item->implicitWidth() - 0.5) << where << " " << item->objectName().toStdString();
        }
    }
}

TEST_F(SettingsViewTest, EveryTabIs560WideAtLeast420HighAndCutsNothingOff)
{
    model.reset();
    // The terminal commands exist only while the listener listens, so this state brings them into
    // the measurement too.
    make().setListener(ListenerStatus::listening(49137));
    // English, German and Arabic, the last one laid out right to left. The view is built anew for
    // each language.
    for (const char *language : {"en", "de", "ar"}) {
        AppLanguage::select(language);
        QQuickItem *view = show();
        ASSERT_TRUE(view);
        for (const SettingsTab tab : allTabs) {
            showTab(tab);
            const std::string where = std::string(language) + " " + tabName(tab);
            EXPECT_EQ(view->width(), 560) << where;
            EXPECT_GE(view->height(), 420) << where;
            // The actual width can be imposed from outside, so the width the view asks for by
            // itself is checked as well.
            EXPECT_EQ(view->implicitWidth(), 560) << where;
            expectNothingCutOff(view, 560, where);
            harness->screenshot(QStringLiteral("settings-%1-%2").arg(QLatin1String(tabName(tab)), QLatin1String(language)));
        }
    }
}

// The placement picker shows its longest label whole in the narrowest window.
TEST_F(SettingsViewTest, ThePlacementPickerShowsItsLongestLabelWhole)
{
    for (const char *language : {"en", "de", "ar"}) {
        AppLanguage::select(language);
        ASSERT_TRUE(show());
        QQuickItem *picker = item("placementBox");
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->property("currentIndex").toInt(), 0) << language; // the default placement
        EXPECT_GE(picker->width(), picker->implicitWidth() - 0.5) << language;
        EXPECT_LE(sceneRect(picker).right(), 560.5) << language;
        EXPECT_GE(sceneRect(picker).left(), -0.5) << language;
    }
}

TEST_F(SettingsViewTest, TheTabBarAndTheNavigationShowTheSameTabAndAnEqualTabNotifiesNobody)
{
    ASSERT_TRUE(show());
    int notified = 0;
    // The connection ends with this object. The shared navigation outlives the test and TearDown
    // sets its tab again, which would otherwise call the lambda after its counter is gone.
    QObject context;
    QObject::connect(&SettingsNavigation::shared(), &SettingsNavigation::tabChanged, &context,
                     [&notified] { ++notified; });
    QQuickItem *pages = item("settingsPages");
    ASSERT_TRUE(pages);

    // The general tab is already the current one, so this click must change nothing.
    harness->click(item("tab:general"));
    EXPECT_EQ(notified, 0);
    harness->click(item("tab:verification"));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(SettingsNavigation::shared().tab(), SettingsTab::verification);
    EXPECT_EQ(pages->property("currentIndex").toInt(), 2);
    EXPECT_TRUE(item("verificationTab")->isVisible());

    // Written elsewhere (the menu, the welcome window): the window follows.
    SettingsNavigation::shared().setTab(SettingsTab::about);
    harness->settle();
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(pages->property("currentIndex").toInt(), 3);
    EXPECT_EQ(item("settingsTabs")->property("currentIndex").toInt(), 3);
    EXPECT_TRUE(item("aboutTab")->isVisible());

    // A new window opens on the tab last shown.
    harness.reset();
    ASSERT_TRUE(show());
    EXPECT_TRUE(item("aboutTab")->isVisible());
    // Opening a window reads the tab without writing it, so the count stays at two.
    EXPECT_EQ(notified, 2);
}

TEST_F(SettingsViewTest, ChoosingARowReplacesAStoredValueOutsideTheList)
{
    // Lies between the offered 10 and 15, and is stored before show() makes the model.
    defaults.set(PreferenceKey::batteryThreshold, std::int64_t(12));
    ASSERT_TRUE(show());
    QQuickItem *threshold = item("thresholdBox");
    ASSERT_TRUE(threshold);
    EXPECT_EQ(threshold->property("currentIndex").toInt(), -1);
    EXPECT_EQ(threshold->property("displayText").toString(), QString());
    EXPECT_EQ(model->batteryThreshold(), 12);

    threshold->forceActiveFocus();
    // With no current row the index is -1, so one step down reaches row 0, whose value 5 replaces
    // the stored 12.
    QTest::keyClick(harness->window(), Qt::Key_Down);
    harness->settle();
    EXPECT_EQ(model->batteryThreshold(), 5);
    EXPECT_EQ(threshold->property("currentIndex").toInt(), 0);
}

TEST_F(SettingsViewTest, TheThresholdPickerExistsOnlyWhileTheBatteryMaySleep)
{
    ASSERT_TRUE(show());
    QQuickItem *policy = item("batteryPolicyBox");
    ASSERT_TRUE(policy);
    ASSERT_TRUE(item("thresholdBox"));

    policy->forceActiveFocus();
    // With the list closed, the arrow keys change the row directly: Down goes from row 0,
    // sleepWhenLow, to row 1, ignoreBattery.
    QTest::keyClick(harness->window(), Qt::Key_Down);
    harness->settle();
    EXPECT_EQ(model->batteryPolicy(), BatteryPolicy::ignoreBattery);
    // The picker must be gone here, not just disabled.
    EXPECT_FALSE(item("thresholdBox"));
    QTest::keyClick(harness->window(), Qt::Key_Up);
    harness->settle();
    EXPECT_EQ(model->batteryPolicy(), BatteryPolicy::sleepWhenLow);
    // Looked up again, because the picker is created anew when the policy returns.
    ASSERT_TRUE(item("thresholdBox"));
    EXPECT_EQ(item("thresholdBox")->property("currentIndex").toInt(), 1); // the default, 10 %
}

// A regular file where the autostart folder belongs: the entry cannot be written, and the switch
// goes back to what the system reports.
TEST_F(SettingsViewTest, TheLoginSwitchShowsWhatTheSystemReportsAfterARefusedChange)
{
    TemporaryFolder folder;
    writeFile(folder / "config", "not a folder");
    // Set before show(), since the model is made there with this login item. The parent of the
    // autostart folder is a file, so the folder cannot be created.
    realLoginItem = std::make_shared<AutostartLoginItem>(folder / "config/autostart", "/usr/bin/stayvant");
    ASSERT_TRUE(show());
    QQuickItem *toggle = item("launchAtLoginSwitch");
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->property("checked").toBool());

    harness->click(toggle);
    // Model and switch are checked separately, because the switch could stay on while the model
    // already says off.
    EXPECT_FALSE(model->launchAtLogin());
    EXPECT_FALSE(toggle->property("checked").toBool());

    // Where it can be written, the switch turns on and the entry exists.
    realLoginItem = std::make_shared<AutostartLoginItem>(folder / "autostart", "/usr/bin/stayvant");
    // The model keeps the login item it was made with. It has to go, after the view and the
    // coordinator that use it, so that show() makes one with the new item.
    harness.reset();
    windows.reset();
    model.reset();
    ASSERT_TRUE(show());
    toggle = item("launchAtLoginSwitch");
    harness->click(toggle);
    EXPECT_TRUE(model->launchAtLogin());
    EXPECT_TRUE(toggle->property("checked").toBool());
    EXPECT_TRUE(std::filesystem::exists(folder / "autostart/stayvant.desktop"));
}

TEST_F(SettingsViewTest, TheGeneralTabReadsTheLoginItemWhenItComesOnScreen)
{
    // Starts on another tab, so that the general tab is off screen while the status changes.
    SettingsNavigation::shared().setTab(SettingsTab::about);
    ASSERT_TRUE(show());
    loginItem->current = LoginItem::Status::enabled; // turned on outside the application
    // The model keeps its earlier answer until the tab asks the system again.
    EXPECT_FALSE(model->launchAtLogin());
    showTab(SettingsTab::general);
    EXPECT_TRUE(model->launchAtLogin());
    EXPECT_TRUE(item("launchAtLoginSwitch")->property("checked").toBool());
}

TEST_F(SettingsViewTest, VerificationSendsTheSignalsAndShowsTheRows)
{
    make().setListener(ListenerStatus::listening(49137));
    SettingsNavigation::shared().setTab(SettingsTab::verification);
    ASSERT_TRUE(show());
    EXPECT_EQ(text("testSessionText"), Texts::text(QStringLiteral("verification.inactive")));
    EXPECT_EQ(text("assertionText"), Texts::text(QStringLiteral("verification.assertion.notHeld")));
    EXPECT_EQ(text("listenerText"), QStringLiteral("127.0.0.1:49137"));

    harness->click(item("sendStart"));
    EXPECT_TRUE(model->testSessionActive());
    EXPECT_EQ(text("testSessionText"), Texts::text(QStringLiteral("verification.active")));
    // Read after the start signal, while the assertion is held, so the text has to show the ID in
    // use.
    EXPECT_EQ(text("assertionText"), Texts::verificationAssertionHeld(*power->id));

    harness->click(item("sendStop"));
    EXPECT_FALSE(model->testSessionActive());
    EXPECT_EQ(text("assertionText"), Texts::text(QStringLiteral("verification.assertion.notHeld")));

    // Return and Enter send the test signal, not the stop signal, and only while the tab shows.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(harness->window(), key);
        harness->settle();
        EXPECT_TRUE(model->testSessionActive()) << key;
        // Ends the session between the two keys; otherwise Enter would pass on the session that
        // Return had started.
        model->sendTestStop();
    }
    showTab(SettingsTab::general);
    // The last session was stopped above, so an active one here could come only from the button of
    // the hidden tab.
    QTest::keyClick(harness->window(), Qt::Key_Return);
    harness->settle();
    EXPECT_FALSE(model->testSessionActive());
}

TEST_F(SettingsViewTest, TheTerminalCommandsExistOnlyWhileTheTabShowsAndTheListenerListens)
{
    make().setListener(ListenerStatus::listening(49137));
    ASSERT_TRUE(show());
    // The section must not exist at all while another tab shows, so the test looks for the object
    // and not for its visibility.
    EXPECT_FALSE(harness->find(QStringLiteral("verificationTerminal")));
    showTab(SettingsTab::verification);
    ASSERT_TRUE(harness->find(QStringLiteral("verificationTerminal")));
    EXPECT_EQ(harness->find(QStringLiteral("startCommand"))->property("command").toString().toStdString(),
              HookCommand::verificationCommand(49137, true));

    // The port changes while the tab is open, and the commands must follow without the tab being
    // shown again.
    model->setListener(ListenerStatus::listening(49143));
    harness->settle();
    EXPECT_EQ(harness->find(QStringLiteral("stopCommand"))->property("command").toString().toStdString(),
              HookCommand::verificationCommand(49143, false));

    model->setListener(ListenerStatus::anotherInstanceRunning());
    harness->settle();
    EXPECT_FALSE(harness->find(QStringLiteral("verificationTerminal")));
    EXPECT_EQ(text("listenerText"), Texts::text(QStringLiteral("listener.anotherInstance")));
    // The buttons do not need the listener.
    harness->click(item("sendStart"));
    EXPECT_TRUE(model->testSessionActive());

    // Brings the section back, so that its absence after the next switch is due to the tab and not
    // to the listener.
    model->setListener(ListenerStatus::listening(49137));
    harness->settle();
    EXPECT_TRUE(harness->find(QStringLiteral("verificationTerminal")));
    showTab(SettingsTab::about);
    EXPECT_FALSE(harness->find(QStringLiteral("verificationTerminal")));
}

// Rows whose title and value fit side by side stay on one line also right to left, where the
// mirrored layout must not change what is measured.
TEST_F(SettingsViewTest, TheIntegrationsTogglesAndStatusStayOnOneLineInEveryDirection)
{
    SettingsNavigation::shared().setTab(SettingsTab::integrations);
    for (const char *language : {"en", "ar"}) {
        AppLanguage::select(language);
        ASSERT_TRUE(show());
        QQuickItem *status = item("terminalStatus");
        ASSERT_TRUE(status && status->parentItem()) << language;
        // The status row is reached as the grandparent of its text, so a change to the nesting in
        // the view breaks this lookup.
        const QQuickItem *rows[] = {item("mcpToggle"), item("terminalToggle"), status->parentItem()->parentItem()};
        for (const QQuickItem *row : rows) {
            ASSERT_TRUE(row) << language;
            EXPECT_FALSE(row->property("stacked").toBool()) << language << " " << row->objectName().toStdString();
            // Checked apart from the flag, so that a row that grows to two lines without being
            // marked as stacked fails too.
            EXPECT_LT(row->height(), 40) << language << " " << row->objectName().toStdString();
        }
    }
}

// The status values sit in their rows, inside their section, in every direction.
TEST_F(SettingsViewTest, TheStatusBadgesStayInsideTheirSection)
{
    make().setListener(ListenerStatus::anotherInstanceRunning()); // the longest listener text
    SettingsNavigation::shared().setTab(SettingsTab::verification);
    for (const char *language : {"en", "de", "ar"}) {
        AppLanguage::select(language);
        ASSERT_TRUE(show());
        // An active session makes the badges show their active and held texts, which have to fit
        // as well.
        model->sendTestSignal();
        harness->settle();
        // Measured after settling, because the new texts move the layout.
        const QRectF section = sceneRect(item("verificationStatus"));
        for (const char *name : {"testSession", "assertion", "listenerText"}) {
            const QRectF badge = sceneRect(item(name));
            EXPECT_TRUE(section.contains(badge)) << language << " " << name;
        }
        harness->screenshot(QStringLiteral("settings-verification-held-%1").arg(QLatin1String(language)));
        // The next language uses the same model, so the session is ended to let each pass start
        // alike.
        model->sendTestStop();
    }
}

TEST_F(SettingsViewTest, AboutShowsTheDonationViewOnlyWhenTheEditionHasOne)
{
    ASSERT_TRUE(show());
    showTab(SettingsTab::about);
    EXPECT_FALSE(harness->find(QStringLiteral("testDonation")));
    // The place for the donation view is always there; without one it must be hidden.
    EXPECT_FALSE(item("donationView")->isVisible());
    EXPECT_EQ(text("aboutVersion"), AboutPresenter::versionLine());
    // The build number in the parentheses is left open, so a new build does not break the test.
    EXPECT_TRUE(text("aboutVersion").startsWith(QStringLiteral("Version 0.1.0 (")));
    EXPECT_TRUE(SymbolRenderer::has(QStringLiteral("stayvant")));
    EXPECT_EQ(item("aboutIcon")->width(), 96);
    // The long texts wrap within 380, centred.
    for (const char *name : {"aboutTagline", "aboutPrivacy"}) {
        // The view is 560 wide, so its centre is at 280: a text from 90 to 470 is 380 wide and
        // centred there.
        const QRectF text = sceneRect(item(name));
        EXPECT_LE(text.width(), 380.5) << name;
        EXPECT_NEAR(text.center().x(), 280, 1) << name;
    }
    harness->screenshot(QStringLiteral("settings-about-plain"));

    TemporaryFolder folder;
    // The edition hands over its view as a URL, so the view has to exist as a file. Its object
    // name lets the test find it, and its height of 300 helps to make the content higher than the
    // lowest window.
    writeFile(folder / "Donation.qml",
              "import QtQuick\nRectangle { objectName: \"testDonation\"; implicitWidth: 200; implicitHeight: 300;"
              " color: \"pink\" }\n");
    auto donating = std::make_shared<DonatingEdition>();
    donating->component = QUrl::fromLocalFile(QString::fromStdString((folder / "Donation.qml").string()));
    harness.reset();
    windows.reset();
    model.reset();
    // The edition is replaced once the old model is gone, and show() then makes a model that uses
    // the new one.
    edition = donating;
    ASSERT_TRUE(show());
    QQuickItem *donation = item("testDonation");
    ASSERT_TRUE(donation);
    // Between the privacy note and the developer's line, which stays last.
    EXPECT_GT(sceneRect(donation).top(), sceneRect(item("aboutPrivacy")).bottom());
    EXPECT_LT(sceneRect(donation).bottom(), sceneRect(item("developerLink")).top());
    harness->screenshot(QStringLiteral("settings-about-donation"));

    // In the lowest window the content is higher than the tab: it scrolls, the developer's line last.
    harness->window()->resize(560, 420);
    harness->settle();
    QQuickItem *about = item("aboutTab");
    const qreal contentHeight = about->property("contentHeight").toReal();
    // Content higher than the tab is what makes it scroll.
    EXPECT_GT(contentHeight, about->height());
    // Measured within the scrolled content, whose coordinates do not depend on the scroll
    // position, so the result can be compared with the content height.
    const QRectF developer = item("developerLink")->mapRectToItem(about->property("contentItem").value<QQuickItem *>(),
                                                                   QRectF(0, 0, item("developerLink")->width(),
                                                                          item("developerLink")->height()));
    EXPECT_GT(developer.top(), donation->mapRectToItem(about->property("contentItem").value<QQuickItem *>(),
                                                       QRectF(0, 0, donation->width(), donation->height())).bottom());
    EXPECT_LE(developer.bottom(), contentHeight);
    harness->screenshot(QStringLiteral("settings-about-scrolls"));
}

TEST_F(SettingsViewTest, TheDevelopersLineOpensThePage)
{
    Browser browser;
    // Sends https addresses to the test's object, so that clicking the link opens no real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    SettingsNavigation::shared().setTab(SettingsTab::about);
    ASSERT_TRUE(show());
    harness->click(item("developerLink"));
    // The handler is set for the whole process and points to a local object. It is removed before
    // the assertions, since a failing one would leave the test with the handler still in place.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.front(), QUrl(AboutPresenter::developerPage()));
}

} // namespace

#include "SettingsViewTests.moc"
