import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// A two-state status: a filled check and the first text in green, or a circle and the second text
// in the secondary colour.
RowLayout {
    id: badge

    required property bool on
    property string textOn: ""
    property string textOff: ""

    readonly property color tint: on ? Theme.green : Theme.secondary

    spacing: 6

    SymbolImage {
        objectName: badge.objectName ? badge.objectName + "Symbol" : ""
        Layout.alignment: Qt.AlignVCenter
        symbol: badge.on ? "checkmark.circle.fill" : "circle"
        size: Theme.body.pixelSize + 2
        color: badge.tint
        Accessible.ignored: true
    }
    Label {
        objectName: badge.objectName ? badge.objectName + "Text" : ""
        Layout.fillWidth: true
        text: badge.on ? badge.textOn : badge.textOff
        horizontalAlignment: Text.AlignLeft
        font: Theme.body
        color: badge.tint
        wrapMode: Text.Wrap
    }
}
