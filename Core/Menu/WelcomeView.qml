import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// The first window: what the application does, where its icon lives, the interface language and
// what to do next. Escape closes it; Return connects agents.
Item {
    id: welcome

    required property WindowCoordinator coordinator

    implicitWidth: 480
    implicitHeight: column.implicitHeight + 2 * 24

    Shortcut {
        sequence: "Escape"
        onActivated: welcome.coordinator.closeWelcome()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: setUp.clicked()
    }

    ColumnLayout {
        id: column

        x: 24
        y: 24
        width: welcome.width - 2 * 24
        spacing: 16

        RowLayout {
            spacing: 14
            Image {
                source: "qrc:/qt/qml/Stayvant/Views/Views/symbols/stayvant.svg"
                sourceSize.width: 64
                sourceSize.height: 64
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                Accessible.ignored: true
            }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                Label {
                    objectName: "welcomeTitle"
                    text: Texts.text("welcome.title")
                    font: Theme.title2
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                }
                Label {
                    text: Texts.text("welcome.subtitle")
                    color: Theme.secondary
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
            }
        }

        Row {
            spacing: 10
            Layout.fillWidth: true
            SymbolImage {
                symbol: "cup.and.saucer"
                size: 24
                color: Theme.secondary
                Accessible.ignored: true
            }
            Label {
                width: parent.width - 34
                text: Texts.text("welcome.icon")
                wrapMode: Text.Wrap
            }
        }

        HiddenIconNotice {
            objectName: "hiddenIconNotice"
            visible: welcome.coordinator.isMenuBarIconHidden
            coordinator: welcome.coordinator
            Layout.fillWidth: true
        }

        Row {
            spacing: 10
            SymbolImage {
                symbol: "globe"
                size: 24
                color: Theme.secondary
                anchors.verticalCenter: parent.verticalCenter
                Accessible.ignored: true
            }
            LanguagePicker {}
        }

        Row {
            spacing: 10
            Layout.fillWidth: true
            SymbolImage {
                symbol: "puzzlepiece.extension"
                size: 24
                color: Theme.secondary
                Accessible.ignored: true
            }
            Label {
                width: parent.width - 34
                text: Texts.text("welcome.next")
                wrapMode: Text.Wrap
            }
        }

        RowLayout {
            Layout.fillWidth: true
            ActionButton {
                objectName: "tryIt"
                text: Texts.text("welcome.tryIt")
                onClicked: {
                    welcome.coordinator.closeWelcome();
                    welcome.coordinator.showSettingsTab(SettingsTab.Verification);
                }
            }
            Item {
                Layout.fillWidth: true
            }
            ActionButton {
                objectName: "close"
                text: Texts.text("welcome.done")
                onClicked: welcome.coordinator.closeWelcome()
            }
            ActionButton {
                id: setUp
                objectName: "setUp"
                text: Texts.text("welcome.setUp")
                highlighted: true
                onClicked: {
                    welcome.coordinator.closeWelcome();
                    welcome.coordinator.showSettingsTab(SettingsTab.Integrations);
                }
            }
        }
    }
}
