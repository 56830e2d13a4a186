import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// A warning in a view: its symbol, then its text wrapped to the width there is. Hidden while it
// has no text.
RowLayout {
    id: line

    required property string text
    // The name its text label is found by.
    property alias textObjectName: label.objectName

    Layout.fillWidth: true
    visible: text !== ""
    spacing: 6

    SymbolImage {
        Layout.alignment: Qt.AlignTop
        symbol: "exclamationmark.triangle.fill"
        size: Theme.body.pixelSize
        color: Theme.orange
        Accessible.ignored: true
    }
    Label {
        id: label

        // Labels name their alignment, so that it is mirrored with the layout also for texts in a
        // left-to-right script (names, paths, untranslated texts).
        horizontalAlignment: Text.AlignLeft
        objectName: "warningText"
        Layout.fillWidth: true
        text: line.text
        font: Theme.body
        color: Theme.primary
        wrapMode: Text.Wrap
    }
}
