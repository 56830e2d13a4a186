import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// A titled row of a settings form: the title on the leading side, the value on the trailing side.
// When both do not fit side by side (a long translation), the value goes under the title, so
// neither is ever cut off.
GridLayout {
    id: row

    required property string title
    // The value: one item, given by the row's user.
    default property alias value: holder.data
    readonly property Item valueItem: holder.children.length > 0 ? holder.children[0] : null
    readonly property bool stacked: titleLabel.implicitWidth + columnSpacing
                                    + (valueItem ? valueItem.implicitWidth : 0) > width

    Layout.fillWidth: true
    columns: stacked ? 1 : 2
    columnSpacing: 12
    rowSpacing: 4

    Label {
        id: titleLabel

        objectName: row.objectName ? row.objectName + "Title" : ""
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        text: row.title
        font: Theme.body
        color: Theme.primary
        wrapMode: Text.Wrap
    }

    Item {
        id: holder

        Layout.alignment: (row.stacked ? Qt.AlignLeft : Qt.AlignRight) | Qt.AlignVCenter
        Layout.maximumWidth: row.width
        implicitWidth: row.valueItem ? row.valueItem.implicitWidth : 0
        implicitHeight: row.valueItem ? row.valueItem.implicitHeight : 0
        Layout.preferredWidth: Math.min(implicitWidth, row.width)
        Layout.preferredHeight: row.valueItem ? row.valueItem.implicitHeight : 0

        // The value fills what the row gives it.
        onChildrenChanged: {
            if (row.valueItem)
                row.valueItem.width = Qt.binding(() => holder.width);
        }
    }
}
