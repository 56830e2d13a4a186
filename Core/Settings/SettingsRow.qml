import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// A titled row of a settings form: the title on the leading side, the value on the trailing side.
// When both do not fit side by side (a long translation), the value goes under the title, so
// neither is ever cut off.
Item {
    id: row

    required property string title
    // The value: one item, given by the row's user.
    default property alias value: holder.data
    readonly property Item valueItem: holder.children.length > 0 ? holder.children[0] : null
    readonly property real valueWidth: valueItem ? Math.min(valueItem.implicitWidth, width) : 0
    readonly property int spacing: 12
    // Measured apart from the label, whose implicit width follows the width it wraps in.
    readonly property bool stacked: titleMetrics.advanceWidth + spacing + valueWidth > width

    Layout.fillWidth: true
    implicitWidth: titleMetrics.advanceWidth + spacing + (valueItem ? valueItem.implicitWidth : 0)
    implicitHeight: stacked ? titleLabel.height + 4 + holder.height : Math.max(titleLabel.height, holder.height)

    TextMetrics {
        id: titleMetrics

        font: titleLabel.font
        text: row.title
    }

    Label {
        id: titleLabel

        objectName: row.objectName ? row.objectName + "Title" : ""
        anchors.left: row.left
        width: row.stacked ? row.width : row.width - row.spacing - row.valueWidth
        y: row.stacked ? 0 : (row.height - height) / 2
        text: row.title
        // Explicit, so that it follows the layout direction rather than the text's own.
        horizontalAlignment: Text.AlignLeft
        font: Theme.body
        color: Theme.primary
        wrapMode: Text.Wrap
    }

    Item {
        id: holder

        // Leading under the title, else trailing; mirrored right to left.
        readonly property bool leading: row.stacked !== row.LayoutMirroring.enabled
        x: leading ? 0 : row.width - width
        y: row.stacked ? titleLabel.height + 4 : (row.height - height) / 2
        width: row.valueWidth
        height: row.valueItem ? row.valueItem.implicitHeight : 0

        // The value fills what the row gives it.
        onChildrenChanged: {
            if (row.valueItem)
                row.valueItem.width = Qt.binding(() => holder.width);
        }
    }
}
