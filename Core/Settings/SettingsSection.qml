import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// One group of a settings form: an optional heading, the rows in a framed box, and an optional
// explanation under it.
ColumnLayout {
    id: section

    property string title: ""
    property string footer: ""
    default property alias rows: box.data

    spacing: 6

    Label {
        objectName: section.objectName ? section.objectName + "Title" : ""
        visible: section.title !== ""
        Layout.fillWidth: true
        text: section.title
        horizontalAlignment: Text.AlignLeft
        font: Theme.headline
        color: Theme.primary
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: box.implicitHeight + 24
        radius: 8
        color: Theme.quaternaryFill

        // Anchored at the top only: held to the box's height as well, the rows' wrapping texts would
        // ask for another height on every pass, and the layout would never settle.
        ColumnLayout {
            id: box

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 12
            spacing: 10
        }
    }

    Label {
        objectName: section.objectName ? section.objectName + "Footer" : ""
        visible: section.footer !== ""
        Layout.fillWidth: true
        text: section.footer
        horizontalAlignment: Text.AlignLeft
        font: Theme.footnote
        color: Theme.secondary
        wrapMode: Text.Wrap
    }
}
