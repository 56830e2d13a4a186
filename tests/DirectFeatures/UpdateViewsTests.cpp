/*
 * Loads the update and donation views from their qrc addresses into a real window, then checks
 * what is shown and what reaches the fake updater or opener. The first three tests go through
 * show, which builds the component, places it inside the localized root and fits the window to it,
 * and then they reach items by object name. States handed to those views are all built over the
 * fixture's one FakeUpdater, so a test drives that object directly and reads the results back from
 * it. The last test skips show and loads the component addresses and properties that DirectEdition
 * itself hands out.
 */
#include "Core/Texts/LocalizedText.h"
#include "Core/Views/EditionSlots.h"
#include "DirectFeatures/DirectEdition.h"
#include "DirectFeatures/UpdaterController.h"
#include "DirectFeatures/UpdaterState.h"
#include "Platform/Updater.h"
#include "tests/Views/LanguageFixture.h"
#include "tests/support/ViewHarness.h"

#include "tests/support/EventLoop.h"
#include "tests/support/TemporaryFolder.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QStyleHints>
#include <QQmlEngine>
#include <QUrl>

#include <algorithm>
#include <cmath>

using namespace stayvant;
using namespace stayvant::testing;

namespace {

// Records the addresses the donation view asks to open.
class FakeOpener : public QObject
{
    Q_OBJECT

public:
    // Kept in the order of the requests. One opener serves several rounds of a test, so a round
    // clears the list before it clicks.
    QStringList opened;
    // Q_INVOKABLE is what lets QML call this by name; a plain member function would not be visible
    // to the view.
    Q_INVOKABLE void open(const QString &url) { opened << url; }
};

// Decodes the text as UTF-8, which the Russian and Arabic strings depend on.
QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// The edition's views, made from their qrc address inside the localized root as the application
// makes them.
class UpdateViews : public LanguageTest
{
protected:
    // Gives back the root item, or nullptr after recording a failure when the component does not
    // load, so callers wrap the call in ASSERT_TRUE. The properties go to the view inside the
    // root, not to the root itself. A test may call it repeatedly, as the language loops do.
    QQuickItem *show(const char *name, const QVariantMap &properties)
    {
        // Kept in a member, not a local, because the root receives only a raw pointer to the
        // component and still needs it after this method returns.
        component = std::make_unique<QQmlComponent>(
            &harness.factory().engine(),
            QUrl(QStringLiteral("qrc:/qt/qml/Stayvant/DirectUpdates/") + QLatin1String(name) + QStringLiteral(".qml")));
        // A qrc address loads synchronously, so a component that is not ready by now has failed,
        // and errorString says why.
        if (!component->isReady()) {
            ADD_FAILURE() << component->errorString().toStdString();
            return nullptr;
        }
        QQuickItem *root = harness.show(
            QStringLiteral("LocalizedRoot"),
            {{QStringLiteral("languageState"), QVariant::fromValue(&harness.factory().languageState())},
             {QStringLiteral("content"), QVariant::fromValue(component.get())},
             {QStringLiteral("contentProperties"), properties}});
        if (root) {
            // An implicit size may be fractional. Rounding up and adding two pixels keeps the far
            // edges inside the window: a width of 100.4 gives 101 + 2 = 103.
            harness.window()->resize(int(std::ceil(root->implicitWidth())) + 2, int(std::ceil(root->implicitHeight())) + 2);
            harness.settle();
        }
        return root;
    }

    // A repeater's items have no object parent: look among the layout's items, then inside them.
    QQuickItem *findItem(const QString &name) const
    {
        // Used as a stack, so the walk goes depth first and takes the last child of an item first.
        // If two items shared a name, the match would not have to be the first in layout order.
        std::vector<QQuickItem *> queue{harness.window()->contentItem()};
        while (!queue.empty()) {
            QQuickItem *item = queue.back();
            queue.pop_back();
            if (item->objectName() == name)
                return item;
            for (QQuickItem *child : item->childItems())
                queue.push_back(child);
        }
        return nullptr;
    }

    // A state of the view's own, which the view's engine lets go of, as the edition hands it out.
    QVariant ownState()
    {
        // Created without a parent: the QML engine does not collect an object that has one, and no
        // code here deletes the state.
        auto *state = new UpdaterState(updater);
        QQmlEngine::setObjectOwnership(state, QQmlEngine::JavaScriptOwnership);
        return QVariant::fromValue<QObject *>(state);
    }

    // Declared first so that it is destroyed last. Members go in reverse order, so the component
    // and the harness, whose engine owns the states, are gone before the updater those states were
    // built over.
    FakeUpdater updater;
    ViewHarness harness;
    std::unique_ptr<QQmlComponent> component;
};

// The same button is tested in both conditions without being shown again, so its change to enabled
// must come from the updater's value and not from a fresh load.
TEST_F(UpdateViews, TheButtonFollowsWhetherACheckMayStart)
{
    updater.setCanCheck(false);
    ASSERT_TRUE(show("CheckForUpdatesButton", {{QStringLiteral("updaterState"), ownState()}}));
    QQuickItem *button = harness.item(QStringLiteral("checkForUpdates"));
    ASSERT_TRUE(button);
    harness.screenshot(QStringLiteral("check-for-updates-disabled"));
    // Room for the tooltip beside the button, as in the menu.
    harness.window()->resize(240, 120);
    harness.settle();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->property("text").toString(), QString()); // a symbol alone
    harness.click(button);
    EXPECT_EQ(updater.checks, 0);

    // The state learns of a new value through the event loop, so the wait below also delivers this
    // one to the button.
    updater.setCanCheck(true);
    // A second click this soon would be a double click.
    processEventsFor(std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(button->activeFocusOnTab());
    harness.click(button);
    EXPECT_EQ(updater.checks, 1);
}

// Checks are blocked for the whole test, which shows that the switch does not depend on canCheck.
TEST_F(UpdateViews, TheSwitchWritesTheSettingEvenWhenNoCheckMayStart)
{
    updater.setCanCheck(false);
    for (const char *code : {"en", "ru", "ar"}) {
        SCOPED_TRACE(code);
        AppLanguage::select(code);
        // The click of the previous round left the setting off, and a state reads it once, at
        // creation. It must therefore be on again before ownState is called.
        updater.setAutomaticallyChecks(true);
        ASSERT_TRUE(show("UpdateSettingsSection", {{QStringLiteral("updaterState"), ownState()}}));
        QQuickItem *toggle = harness.item(QStringLiteral("automaticChecks"));
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->property("text").toString(), q(localized("direct.update.automatic")));
        EXPECT_TRUE(toggle->property("checked").toBool());
        harness.screenshot(QStringLiteral("update-settings-") + QLatin1String(code));
        harness.click(toggle);
        EXPECT_FALSE(updater.automaticallyChecks());
        EXPECT_FALSE(toggle->property("checked").toBool());
    }
}

// With three links the first stands out; with a single link there is nothing to choose between, so
// it is not highlighted.
TEST_F(UpdateViews, OnlyTheFirstOfSeveralDonationButtonsIsHighlighted)
{
    const auto link = [](const char *title, const char *url, const std::string &caption) {
        return QVariantMap{{QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("url"), QString::fromUtf8(url)},
                           {QStringLiteral("caption"), q(caption)}};
    };
    FakeOpener opener;
    for (const char *code : {"en", "ru", "ar"}) {
        SCOPED_TRACE(code);
        AppLanguage::select(code);
        const QVariantList links{link("CloudTips", "https://example.org/cloudtips", localized("direct.donate.fromRussia")),
                                 link("Patreon", "https://example.org/patreon", localized("direct.donate.fromElsewhere")),
                                 link("Open Collective", "https://example.org/oc", "")};
        ASSERT_TRUE(show("DonationLinksView", {{QStringLiteral("links"), links},
                                               {QStringLiteral("opener"), QVariant::fromValue<QObject *>(&opener)}}));
        for (int i = 0; i < 3; ++i) {
            QQuickItem *button = findItem(QStringLiteral("donation%1").arg(i));
            ASSERT_TRUE(button) << i;
            EXPECT_EQ(button->property("highlighted").toBool(), i == 0) << i;
            // The third link has an empty caption. Its caption item still exists but is hidden, so
            // the expected visibility is true, true, false.
            EXPECT_EQ(findItem(QStringLiteral("donationCaption%1").arg(i))->isVisible(), i < 2) << i;
        }
        harness.screenshot(QStringLiteral("donation-links-") + QLatin1String(code));
        opener.opened.clear();
        // The second button is clicked because it is not the highlighted one: the address has to
        // come from the button's own row.
        harness.click(findItem(QStringLiteral("donation1")));
        EXPECT_EQ(opener.opened, QStringList{QStringLiteral("https://example.org/patreon")});
    }

    ASSERT_TRUE(show("DonationLinksView", {{QStringLiteral("links"), QVariantList{link("Patreon", "https://example.org/p", "")}},
                                           {QStringLiteral("opener"), QVariant::fromValue<QObject *>(&opener)}}));
    QQuickItem *single = findItem(QStringLiteral("donation0"));
    ASSERT_TRUE(single);
    EXPECT_FALSE(single->property("highlighted").toBool());
}

// What the edition hands the menu and the settings: views that load, each with a state of its own
// over the one updater, unstarted in a build without a key; and no donation view without links.
TEST_F(UpdateViews, TheEditionsViewsOfABuildWithoutKeyOrLinks)
{
    TemporaryFolder folder;
    DirectEditionServices services;
    // No login shell and a file in the temporary folder keep the edition away from the shell setup
    // of whoever runs the test.
    services.loginShell = [] { return std::optional<std::filesystem::path>(); };
    services.shellRC = folder / ".zshrc";
    DirectEdition edition(std::move(services));
    EXPECT_FALSE(edition.updates().updater().canCheck());
    EXPECT_FALSE(edition.donationView());

    const EditionView menu = edition.menuItems();
    const EditionView sections = edition.settingsSections();
    const QObject *menuState = menu.properties.value(QStringLiteral("updaterState")).value<QObject *>();
    ASSERT_TRUE(menuState);
    // Two separate objects are required because each view's engine takes ownership of the state it
    // gets.
    EXPECT_NE(menuState, sections.properties.value(QStringLiteral("updaterState")).value<QObject *>());
    QQmlComponent menuView(&harness.factory().engine(), menu.component);
    QQmlComponent sectionsView(&harness.factory().engine(), sections.component);
    ASSERT_TRUE(menuView.isReady()) << menuView.errorString().toStdString();
    ASSERT_TRUE(sectionsView.isReady()) << sectionsView.errorString().toStdString();
    // Handed to a view as the view layer loads it, each state belongs to the view's engine; what the
    // edition keeps for itself has a parent, and no view takes it.
    const QVariantMap menuForm = EditionSlots::loaderForm(menu);
    const QVariantMap sectionsForm = EditionSlots::loaderForm(sections);
    // The const_cast is there only because objectOwnership takes a non-const pointer; the state is
    // not changed.
    EXPECT_EQ(QQmlEngine::objectOwnership(const_cast<QObject *>(menuState)), QQmlEngine::JavaScriptOwnership);
    QObject *lidClosed = sections.properties.value(QStringLiteral("lidClosed")).value<QObject *>();
    ASSERT_TRUE(lidClosed);
    EXPECT_EQ(QQmlEngine::objectOwnership(lidClosed), QQmlEngine::CppOwnership);
    EXPECT_EQ(menuForm.value(QStringLiteral("component")).toUrl(), menu.component);
    // An EditionView without content gives an empty map.
    EXPECT_TRUE(EditionSlots::loaderForm(EditionView{}).isEmpty());
    // The caller owns what createWithInitialProperties returns, hence the unique_ptr. A root that
    // is not a QQuickItem becomes null in the cast and is caught by the assertion below.
    std::unique_ptr<QQuickItem> button(qobject_cast<QQuickItem *>(
        menuView.createWithInitialProperties(menuForm.value(QStringLiteral("properties")).toMap())));
    std::unique_ptr<QObject> section(
        sectionsView.createWithInitialProperties(sectionsForm.value(QStringLiteral("properties")).toMap()));
    ASSERT_TRUE(button);
    ASSERT_TRUE(section);
    EXPECT_FALSE(button->isEnabled());
    // The settings show the update section, with its switch, after the lid section.
    const QList<QQuickItem *> parts = qobject_cast<QQuickItem *>(section.get())->childItems();
    // Gives the position of the named part, or parts.size() when there is none.
    const auto at = [&](const char *name) {
        return std::find_if(parts.begin(), parts.end(), [&](QQuickItem *part) { return part->objectName() == QLatin1String(name); })
               - parts.begin();
    };
    // This has to come before the order check. With three parts and no update section, at would
    // give 3, and a lid section at 0 would still pass as earlier. Once the update section is known
    // to exist, the next line also proves that the lid section does.
    ASSERT_LT(at("updateSection"), parts.size());
    EXPECT_LT(at("lidClosed"), at("updateSection"));
    EXPECT_TRUE(section->findChild<QQuickItem *>(QStringLiteral("automaticChecks")));
}

} // namespace

#include "UpdateViewsTests.moc"
