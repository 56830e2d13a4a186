import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// What the tip jar shows: its progress, a message, or one button per product, cheapest first.
ColumnLayout {
    id: view

    required property TipJar jar

    readonly property string status: jar.status
    readonly property bool showsButtons: status === "ready" || status === "failed" || status === "purchasing"

    spacing: 8

    Component.onCompleted: jar.start()

    BusyIndicator {
        objectName: "tipLoading"
        Layout.alignment: Qt.AlignHCenter
        visible: view.status === "loading"
        running: visible
        implicitWidth: 20
        implicitHeight: 20
        padding: 0
    }

    Label {
        objectName: "tipUnavailable"
        Layout.alignment: Qt.AlignHCenter
        Layout.fillWidth: true
        visible: view.status === "unavailable"
        text: Texts.text("support.unavailable")
        font: Theme.callout
        color: Theme.secondary
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    Label {
        objectName: "tipPending"
        Layout.alignment: Qt.AlignHCenter
        Layout.fillWidth: true
        visible: view.status === "pending"
        text: Texts.text("support.pending")
        font: Theme.callout
        color: Theme.secondary
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    RowLayout {
        objectName: "tipThanks"
        Layout.alignment: Qt.AlignHCenter
        visible: view.status === "thanked"
        spacing: 4

        SymbolImage {
            symbol: "heart.fill"
            size: Theme.body.pixelSize
            color: Theme.pink
        }
        Label {
            objectName: "tipThanksText"
            text: Texts.text("support.thanks")
            font: Theme.body
            color: Theme.pink
        }
    }

    RowLayout {
        objectName: "tipButtons"
        Layout.alignment: Qt.AlignHCenter
        visible: view.showsButtons
        spacing: 8

        Repeater {
            model: view.jar.productList

            ActionButton {
                id: button

                required property var modelData
                // The delegate sees the view at run time; the linter of 6.4 does not follow ids into it.
                readonly property TipJar jar: view.jar // qmllint disable unqualified

                objectName: "tipButton_" + button.modelData.id
                Layout.alignment: Qt.AlignVCenter
                Layout.minimumWidth: 90
                enabled: !(jar.status === "purchasing" && jar.purchasingID === modelData.id)
                Accessible.name: button.modelData.name + ", " + button.modelData.price
                onClicked: jar.buy(modelData.id)

                contentItem: ColumnLayout {
                    spacing: 2

                    Label {
                        objectName: "tipName"
                        Layout.alignment: Qt.AlignHCenter
                        text: button.modelData.name
                        font.family: Theme.callout.family
                        font.pixelSize: Theme.callout.pixelSize
                        font.weight: Font.Medium
                        color: Theme.primary
                        opacity: button.enabled ? 1 : 0.5
                    }
                    Label {
                        objectName: "tipPrice"
                        Layout.alignment: Qt.AlignHCenter
                        text: button.modelData.price
                        font: Theme.caption
                        color: Theme.secondary
                        opacity: button.enabled ? 1 : 0.5
                    }
                }
            }
        }
    }

    Label {
        objectName: "tipFailed"
        Layout.alignment: Qt.AlignHCenter
        Layout.fillWidth: true
        visible: view.status === "failed"
        text: Texts.text("support.failed")
        font: Theme.caption
        color: Theme.secondary
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
}
