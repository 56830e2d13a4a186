/*
 * Checks three parts of what an edition can plug into the app: the feature set that adds nothing,
 * a menu panel, and the alert shown when another copy is already running. The first runs against a
 * model built by the fixture, the other two without one. Callbacks stand in for the user and the
 * app, and local variables captured by reference record whether they ran.
 */
#include "ModelFixture.h"

#include "Core/App/AnotherInstanceAlert.h"

#include <QMessageBox>
#include <QPushButton>

using namespace stayvant;
using stayvant::testing::ModelTest;

namespace {

using EditionFeaturesTest = ModelTest;

// Matches the whole button text exactly and gives null when no button has it, so a reworded label
// shows up as a failed expectation in the caller.
QAbstractButton *buttonTitled(QMessageBox &alert, const QString &title)
{
    for (QAbstractButton *button : alert.buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

} // namespace

TEST_F(EditionFeaturesTest, AnEditionWithOnlyFolderAccessAddsNothing)
{
    make();
    EditionFeatures &features = model->edition();
    EXPECT_FALSE(features.relaunchesElsewhere());
    // Start and stop run first, so the checks below also show that a full cycle leaves nothing
    // behind.
    features.start(*model);
    features.stop();
    EXPECT_TRUE(features.menuItems().isEmpty());
    EXPECT_TRUE(features.settingsSections().isEmpty());
    EXPECT_FALSE(features.donationView());
    EXPECT_FALSE(features.shellFunctionSetup(*model));
    EXPECT_FALSE(features.menuPanel(*model));
}

TEST(MenuPanel, ItsContentIsBuiltWithTheCloseAction)
{
    bool closed = false;
    // The builder calls close before it returns its view, so the flag is already set once
    // content()(...) comes back.
    MenuPanel panel("Processes", "list.bullet", [](MenuPanel::CloseAction close) {
        close();
        return EditionView{QUrl(QStringLiteral("qrc:/Panel.qml")), {}};
    });
    EXPECT_EQ(panel.buttonTitle(), "Processes");
    EXPECT_EQ(panel.symbol(), "list.bullet");
    const EditionView view = panel.content()([&] { closed = true; });
    EXPECT_TRUE(closed);
    EXPECT_FALSE(view.isEmpty());
}

TEST_F(EditionFeaturesTest, TheAnotherCopyAlertQuitsOnlyWhenAsked)
{
    for (const bool quit : {true, false}) {
        SCOPED_TRACE(quit);
        int terminated = 0;
        // The first callback receives the finished alert and returns the button to treat as
        // pressed; the second counts requests to quit. The count is read right after the call, so
        // present must be done with both callbacks by then.
        AnotherInstanceAlert::present(
            [&](QMessageBox &alert) -> QAbstractButton * {
                EXPECT_EQ(alert.icon(), QMessageBox::Information);
                EXPECT_EQ(alert.text(), QStringLiteral("Stayvant is already running"));
                EXPECT_EQ(alert.informativeText(),
                          QStringLiteral(
                              "Another copy of Stayvant is already running and receiving signals from "
                              "your agents. This copy stays idle and does not change any agent settings."));
                EXPECT_EQ(alert.buttons().size(), 2);
                QAbstractButton *quitButton = buttonTitled(alert, QStringLiteral("Quit This Copy"));
                QAbstractButton *keepButton = buttonTitled(alert, QStringLiteral("Keep Open"));
                EXPECT_TRUE(quitButton && keepButton);
                return quit ? quitButton : keepButton;
            },
            [&] { ++terminated; });
        EXPECT_EQ(terminated, quit ? 1 : 0);
    }
}
