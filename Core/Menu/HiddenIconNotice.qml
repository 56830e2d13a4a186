import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// Says that the tray icon cannot be seen and offers to install it again. The full form explains
// what happened, under a headline and over a regular button; the compact form, in the menu and the
// General tab, has only the heading, in a smaller semibold text, and a small button.
Item {
    id: notice

    required property WindowCoordinator coordinator
    property bool compact: false

    readonly property int padding: compact ? 8 : 12
    readonly property font compactTitleFont: Qt.font({
        family: Theme.callout.family,
        pixelSize: Theme.callout.pixelSize,
        weight: Font.DemiBold
    })

    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: column.implicitHeight + 2 * padding

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.warningFill
    }

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: notice.padding
        spacing: 8

        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            SymbolImage {
                objectName: "hiddenIconSymbol"
                // Drawn in its own colours.
                symbol: "exclamationmark.triangle.fill"
                size: title.font.pixelSize + 2
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: Math.max(0, (titleMetrics.height - size) / 2)
                Accessible.ignored: true
            }
            Label {
                id: title
                objectName: "hiddenIconTitle"
                Layout.fillWidth: true
                text: Texts.text("welcome.hidden.title")
                font: notice.compact ? notice.compactTitleFont : Theme.headline
                wrapMode: Text.Wrap
                FontMetrics {
                    id: titleMetrics
                    font: title.font
                }
            }
        }
        Label {
            objectName: "hiddenIconBody"
            visible: !notice.compact
            Layout.fillWidth: true
            text: Texts.text(notice.coordinator.showsDockIcon ? "welcome.hidden.bodyDock" : "welcome.hidden.body")
            wrapMode: Text.Wrap
        }
        ActionButton {
            objectName: "moveNextToClock"
            text: Texts.text("menu.moveNextToClock")
            // The compact form's button is a small control: smaller text, less padding.
            font: notice.compact ? Theme.subheadline : Theme.body
            topPadding: notice.compact ? 2 : 4
            bottomPadding: notice.compact ? 2 : 4
            implicitHeight: notice.compact ? implicitContentHeight + topPadding + bottomPadding
                                           : Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
            onClicked: notice.coordinator.moveIconNextToClock()
        }
    }
}
