import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// A titled group that opens and closes: collapsed at first, its content shown only while expanded.
ColumnLayout {
    id: disclosure

    required property string title
    property bool expanded: false
    default property alias content: body.data

    spacing: 8

    ActionButton {
        objectName: "disclosureButton"
        flat: true
        padding: 2
        leftPadding: 0
        text: disclosure.title
        onClicked: disclosure.expanded = !disclosure.expanded
        Accessible.role: Accessible.CheckBox
        Accessible.checkable: true
        Accessible.checked: disclosure.expanded

        contentItem: RowLayout {
            spacing: 6

            Label {
                // Points to the text in either writing direction while collapsed.
                text: disclosure.expanded ? "\u25BE" : (disclosure.LayoutMirroring.enabled ? "\u25C2" : "\u25B8")
                font: Theme.body
                color: Theme.secondary
            }
            Label {
                text: disclosure.title
                font: Theme.body
                color: Theme.primary
            }
        }
    }

    ColumnLayout {
        id: body

        objectName: "disclosureContent"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        visible: disclosure.expanded
        spacing: 10
    }
}
