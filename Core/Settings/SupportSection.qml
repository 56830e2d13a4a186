import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// A framed section that asks for a tip: a heading, why, and the content that takes it (an edition's
// tip jar view). The content is made with `contentProperties` under the text.
Item {
    id: section

    required property Component content
    property var contentProperties: ({})

    readonly property int widest: 420
    readonly property int padding: 14

    implicitWidth: Math.min(widest, column.implicitWidth + 2 * padding)
    implicitHeight: column.implicitHeight + 2 * padding
    Layout.maximumWidth: widest

    Rectangle {
        objectName: "supportBackground"
        anchors.fill: parent
        radius: 10
        color: Theme.quaternaryFill
        opacity: 0.5
    }

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: section.padding
        spacing: 8

        RowLayout {
            objectName: "supportTitle"
            Layout.alignment: Qt.AlignHCenter
            spacing: 6

            SymbolImage {
                id: cup

                objectName: "supportSymbol"
                symbol: "cup.and.heat.waves"
                size: Theme.headline.pixelSize + 2
                color: Theme.primary
            }
            Label {
                objectName: "supportTitleText"
                // A heading longer than the section wraps, still centred beside the cup.
                Layout.maximumWidth: column.width - cup.width - 6
                horizontalAlignment: Text.AlignHCenter
                text: Texts.text("support.title")
                font: Theme.headline
                color: Theme.primary
                wrapMode: Text.Wrap
            }
        }

        Label {
            objectName: "supportText"
            Layout.fillWidth: true
            text: Texts.text("support.text")
            font: Theme.callout
            color: Theme.secondary
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        Item {
            id: slot

            property Item made: null

            objectName: "supportContent"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            implicitWidth: made ? made.implicitWidth : 0
            implicitHeight: made ? made.implicitHeight : 0

            Component.onCompleted: {
                made = section.content.createObject(slot, section.contentProperties);
                if (made)
                    made.width = Qt.binding(() => slot.width);
            }
        }
    }
}
