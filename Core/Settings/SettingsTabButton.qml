import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// One tab of the settings window's bar: its symbol beside its text.
TabButton {
    id: tab

    required property string symbol

    font: Theme.body
    Accessible.name: text
    Accessible.onPressAction: clicked()
    contentItem: RowLayout {
        spacing: 6

        Item {
            Layout.fillWidth: true
        }
        SymbolImage {
            Layout.alignment: Qt.AlignVCenter
            symbol: tab.symbol
            size: Theme.body.pixelSize + 4
            color: tab.checked ? Theme.accent : Theme.secondary
            Accessible.ignored: true
        }
        Label {
            Layout.alignment: Qt.AlignVCenter
            Layout.maximumWidth: tab.availableWidth - tab.font.pixelSize - 10
            text: tab.text
            font: tab.font
            color: tab.checked ? Theme.primary : Theme.secondary
            elide: Text.ElideRight
        }
        Item {
            Layout.fillWidth: true
        }
    }
}
