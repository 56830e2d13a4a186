import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// What the tray popover shows: whether the computer is kept awake, and Quit. Taller than the
// screen's available height, it scrolls.
ScrollView {
    id: view

    required property bool holding

    implicitWidth: column.implicitWidth + 2 * 12
    implicitHeight: column.implicitHeight + 2 * 12
    contentWidth: column.implicitWidth
    contentHeight: column.implicitHeight
    padding: 12

    ColumnLayout {
        id: column
        spacing: 12

        RowLayout {
            spacing: 12
            SymbolImage {
                symbol: view.holding ? "cup.and.heat.waves.fill" : "cup.and.saucer"
                size: 22
                color: view.holding ? Theme.orange : Theme.secondary
            }
            Label {
                text: view.holding ? Texts.text("menu.awake.title") : Texts.text("menu.sleep.title")
                font: Theme.headline
                Accessible.role: Accessible.Heading
            }
        }

        ActionButton {
            text: Texts.text("menu.quit")
            Layout.fillWidth: true
            objectName: "quitButton"
            onClicked: Qt.quit()
        }
    }
}
