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

        ColumnLayout {
            id: box

            anchors.fill: parent
            anchors.margins: 12
            spacing: 10
        }
    }

    Label {
        objectName: section.objectName ? section.objectName + "Footer" : ""
        visible: section.footer !== ""
        Layout.fillWidth: true
        text: section.footer
        font: Theme.footnote
        color: Theme.secondary
        wrapMode: Text.Wrap
    }
}
