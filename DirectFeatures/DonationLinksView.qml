import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// One button per donation service, in the given order; a caption under a button says whose
// cards the service takes. With two or more, the first is highlighted.
RowLayout {
    id: view

    // [{title, url, caption}], already ordered; caption empty when the link names no payer.
    required property var links
    // Opens a link's address.
    required property QtObject opener

    spacing: 16

    Repeater {
        model: view.links

        ColumnLayout {
            id: cell

            required property var modelData
            required property int index

            Layout.alignment: Qt.AlignTop
            Layout.maximumWidth: 170
            spacing: 4

            ActionButton {
                objectName: "donation" + cell.index
                Layout.alignment: Qt.AlignHCenter
                text: cell.modelData.title
                highlighted: cell.index === 0 && view.links.length >= 2
                hoverEnabled: true
                ToolTip.delay: 500
                ToolTip.visible: hovered
                ToolTip.text: cell.modelData.url
                onClicked: view.opener.open(cell.modelData.url)
            }

            Label {
                objectName: "donationCaption" + cell.index
                visible: cell.modelData.caption !== ""
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 170
                text: cell.modelData.caption
                font: Theme.caption
                color: Theme.secondary
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
