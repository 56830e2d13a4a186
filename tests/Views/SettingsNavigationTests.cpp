/*
 * Checks the one settings tab that C++ and QML share within a process, and that it signals only
 * when its value changes. Both tests work on the same object, so each ends by setting the general
 * tab again. The first one must also run before anything else has changed the tab.
 */
#include "Core/Settings/SettingsNavigation.h"
#include "tests/support/ViewHarness.h"

#include <QQmlComponent>

#include <gtest/gtest.h>

using namespace stayvant;
using namespace stayvant::testing;

// One process per test binary: nothing has written the shared tab before this test.
TEST(SharedSettingsNavigation, StartsOnGeneralAndNotifiesOncePerRealChange)
{
    SettingsNavigation &navigation = SettingsNavigation::shared();
    EXPECT_EQ(navigation.tab(), SettingsTab::general);
    int notified = 0;
    // Declared after the counter and so destroyed before it. That ends the connection while the
    // counter still exists; the shared object itself lives on.
    QObject context;
    QObject::connect(&navigation, &SettingsNavigation::tabChanged, &context, [&notified] { ++notified; });

    navigation.setTab(SettingsTab::general);
    EXPECT_EQ(notified, 0);
    navigation.setTab(SettingsTab::integrations);
    EXPECT_EQ(notified, 1);
    navigation.setTab(SettingsTab::integrations);
    EXPECT_EQ(notified, 1);
    // An index that matches no tab is ignored: the tab stays on integrations and no signal is
    // sent.
    navigation.setTabIndex(7);
    EXPECT_EQ(navigation.tab(), SettingsTab::integrations);
    EXPECT_EQ(notified, 1);
    navigation.setTab(SettingsTab::general);
    EXPECT_EQ(notified, 2);
}

TEST(SharedSettingsNavigation, QmlSharesTheOneInstanceAndNeverFreesIt)
{
    const QByteArray document = "import QtQml\nimport Stayvant.Views\n"
                                "QtObject {\n"
                                "  readonly property int tab: SettingsNavigation.tab\n"
                                "  function open() { SettingsNavigation.tab = SettingsTab.Verification }\n"
                                "}\n";
    // The first pass reads General and writes Verification. The second pass, in a new engine, must
    // read Verification, which fails if the first engine took the object down with it.
    for (int engine = 0; engine < 2; ++engine) {
        // Each harness has its own engine; the second one still finds the shared object alive.
        ViewHarness harness;
        QQmlComponent component(&harness.factory().engine());
        component.setData(document, QUrl());
        std::unique_ptr<QObject> view(component.create());
        ASSERT_TRUE(view) << component.errorString().toStdString();
        EXPECT_EQ(view->property("tab").toInt(), engine == 0 ? SettingsTabs::General : SettingsTabs::Verification);
        QMetaObject::invokeMethod(view.get(), "open");
        EXPECT_EQ(SettingsNavigation::shared().tab(), SettingsTab::verification);
        // The property is a binding, so in the first pass it follows only if the change signal
        // reaches QML.
        EXPECT_EQ(view->property("tab").toInt(), SettingsTabs::Verification);
    }
    SettingsNavigation::shared().setTab(SettingsTab::general);
}
