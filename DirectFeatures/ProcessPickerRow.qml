import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// One process the user may pick: its icon, name, argument line and running time. The whole row is
// the button; picking leaves the panel open.
AbstractButton {
    id: row

    required property int index
    required property string processID
    required property string name
    required property string arguments
    required property string iconName
    required property string runningTime
    required property string runningFor
    // Runs when the row is pressed.
    signal picked(int position)

    // The application's icon; the terminal symbol when there is none.
    component ProcessIcon: Item {
        property alias name: themed.name

        implicitWidth: 18
        implicitHeight: 18
        ThemedIcon {
            id: themed
            anchors.fill: parent
            size: 18
            visible: !isNull
        }
        SymbolImage {
            objectName: "terminalSymbol"
            anchors.fill: parent
            symbol: "terminal"
            size: 18
            color: Theme.secondary
            visible: themed.isNull
        }
    }

    // How long the process has run, its words in a tooltip.
    component RunningTime: Label {
        property string tooltip

        font: Theme.caption
        color: Theme.secondary
        ToolTip.text: tooltip
        ToolTip.visible: hover.hovered
        ToolTip.delay: 500
        HoverHandler {
            id: hover
        }
    }

    objectName: "processRow_" + processID
    hoverEnabled: true
    leftPadding: 6
    rightPadding: 6
    topPadding: 4
    bottomPadding: 4
    Accessible.role: Accessible.Button
    Accessible.name: row.name
    Accessible.description: row.runningFor
    Accessible.onPressAction: clicked()

    background: Rectangle {
        radius: 5
        color: row.hovered ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15) : "transparent"
    }

    contentItem: RowLayout {
        spacing: 8

        ProcessIcon {
            name: row.iconName
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            Label {
                objectName: "processName"
                text: row.name
                font.family: Theme.callout.family
                font.pixelSize: Theme.callout.pixelSize
                font.weight: Font.Medium
                textFormat: Text.PlainText
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
            Label {
                objectName: "processArguments"
                visible: row.arguments !== ""
                text: row.arguments
                font: Theme.monospacedCaption
                color: Theme.secondary
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
        }
        RunningTime {
            objectName: "processRunningTime"
            text: row.runningTime
            tooltip: row.runningFor
            Layout.leftMargin: 4
            Layout.alignment: Qt.AlignVCenter
        }
    }

    onClicked: row.picked(row.index)
}
