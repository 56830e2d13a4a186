import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// The settings window's content: a bar of the four tabs over the tab shown. Which tab shows is the
// shared navigation's, both ways, so the menu and the other windows can open the window on a tab.
Pane {
    id: view

    required property AppModel model
    required property WindowCoordinator windows

    // Always this wide; at least this high, and higher as the window is made higher.
    readonly property int fixedWidth: 560
    readonly property int minimumHeight: 420
    // The height the window opens with: the shown tab's content, within reason.
    readonly property int naturalHeight: 560

    // The keyboard, and so a screen reader, starts on the selected tab's button whenever the window
    // opens or is brought forward, wherever the focus was before.
    function focusSelectedTab() {
        const selected = bar.itemAt(bar.currentIndex);
        if (selected)
            selected.forceActiveFocus(Qt.OtherFocusReason);
    }

    padding: 0
    implicitWidth: fixedWidth
    implicitHeight: Math.max(minimumHeight, naturalHeight)
    Component.onCompleted: focusSelectedTab()

    Connections {
        target: view.windows
        function onSettingsShown() {
            view.focusSelectedTab();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: bar

            objectName: "settingsTabs"
            Accessible.name: Texts.text("settings.window")
            Layout.fillWidth: true
            currentIndex: SettingsNavigation.tab
            // The user's choice is written to the navigation; writing the tab it holds tells nobody.
            onCurrentIndexChanged: {
                if (bar.currentIndex !== SettingsNavigation.tab)
                    SettingsNavigation.tab = bar.currentIndex;
            }

            SettingsTabButton {
                objectName: "tab:general"
                text: Texts.text("settings.tab.general")
                symbol: "gearshape"
            }
            SettingsTabButton {
                objectName: "tab:integrations"
                text: Texts.text("settings.tab.integrations")
                symbol: "puzzlepiece.extension"
            }
            SettingsTabButton {
                objectName: "tab:verification"
                text: Texts.text("settings.tab.verification")
                symbol: "checkmark.seal"
            }
            SettingsTabButton {
                objectName: "tab:about"
                text: Texts.text("settings.tab.about")
                symbol: "info.circle"
            }
        }

        StackLayout {
            objectName: "settingsPages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: bar.currentIndex

            GeneralSettingsView {
                model: view.model
                windows: view.windows
            }
            IntegrationsSettingsView {
                model: view.model
            }
            VerificationView {
                model: view.model
            }
            AboutView {
                model: view.model
            }
        }
    }
}
