import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// One group of the Integrations tab: an optional header above a faintly filled box holding the
// content, and an optional footer below it. The width comes from the tab, never from the content:
// texts that wrap would otherwise change the width they are laid out in, frame after frame.
ColumnLayout {
    id: section

    property string header: ""
    property string footer: ""
    default property alias content: box.data

    spacing: 6

    Label {
        objectName: "sectionHeader"
        Layout.fillWidth: true
        visible: section.header !== ""
        text: section.header
        font: Theme.headline
        color: Theme.primary
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: box.implicitHeight + 2 * box.anchors.margins
        radius: 8
        color: Theme.quaternaryFill
        border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)

        ColumnLayout {
            id: box

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 10
            spacing: 8
        }
    }

    Label {
        objectName: "sectionFooter"
        Layout.fillWidth: true
        visible: section.footer !== ""
        text: section.footer
        font: Theme.callout
        color: Theme.secondary
        wrapMode: Text.Wrap
        lineHeight: 1.1
    }
}
