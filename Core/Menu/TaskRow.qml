import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// One session or hold: its symbol, title, detail and elapsed time, greyed while ignored, and the
// button that stops or resumes watching it.
RowLayout {
    id: row

    required property int index
    required property string identity
    required property string symbol
    required property string title
    required property string detail
    required property bool detailWraps
    required property string elapsed
    required property bool ignored
    required property string toggleLabel
    required property string toggleTooltip
    required property real rowOpacity
    // Runs when the watch/ignore button is pressed.
    signal toggled(int position)

    objectName: "taskRow_" + identity
    spacing: 6
    Layout.fillWidth: true

    RowLayout {
        opacity: row.rowOpacity
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop

        SymbolImage {
            symbol: row.symbol
            size: 14
            color: Theme.secondary
            Layout.preferredWidth: 16
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            Accessible.ignored: true
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            Label {
                objectName: "taskTitle"
                text: row.title
                font.family: Theme.callout.family
                font.pixelSize: Theme.callout.pixelSize
                font.weight: Font.Medium
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
            Label {
                objectName: "taskDetail"
                text: row.detail
                font: Theme.caption
                color: Theme.secondary
                wrapMode: row.detailWraps ? Text.Wrap : Text.NoWrap
                elide: row.detailWraps ? Text.ElideNone : Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
        }
        Label {
            objectName: "taskElapsed"
            text: row.elapsed
            font: Theme.caption
            color: Theme.secondary
            Layout.alignment: Qt.AlignTop
        }
    }
    ActionButton {
        objectName: "taskToggle"
        text: row.toggleLabel
        flat: true
        padding: 2
        // At least a comfortable target around the small symbol.
        implicitWidth: Math.max(24, implicitContentWidth + leftPadding + rightPadding)
        implicitHeight: Math.max(24, implicitContentHeight + topPadding + bottomPadding)
        Layout.alignment: Qt.AlignTop
        Accessible.name: row.toggleTooltip
        Accessible.description: row.title
        ToolTip.text: row.toggleTooltip
        ToolTip.visible: hovered
        onClicked: row.toggled(row.index)
    }
}
