import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// An orange box with a warning symbol, a text that wraps, and optional buttons under it.
Rectangle {
    id: box

    required property string text
    // The buttons under the text; none by default.
    default property alias actions: actionRow.data
    // Whether the buttons take room under the text.
    property bool showsActions: false

    radius: 6
    color: Theme.warningFill
    implicitWidth: column.implicitWidth + 2 * 8
    implicitHeight: column.implicitHeight + 2 * 8
    Layout.fillWidth: true

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            SymbolImage {
                symbol: "exclamationmark.triangle.fill"
                size: 14
                color: Theme.orange
                Layout.alignment: Qt.AlignTop
                Accessible.ignored: true
            }
            Label {
                objectName: "warningText"
                text: box.text
                font: Theme.callout
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
        }
        RowLayout {
            id: actionRow
            visible: box.showsActions
            spacing: 6
        }
    }
}
