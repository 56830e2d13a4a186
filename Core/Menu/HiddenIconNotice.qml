import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// Says that the tray icon cannot be seen and offers to install it again. The full form explains
// what happened; the compact form, in the menu and the General tab, has only the heading and the
// button.
Item {
    id: notice

    required property WindowCoordinator coordinator
    property bool compact: false

    readonly property int padding: compact ? 8 : 12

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

        Label {
            objectName: "hiddenIconTitle"
            Layout.fillWidth: true
            text: Texts.text("welcome.hidden.title")
            font: Theme.headline
            wrapMode: Text.Wrap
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
            onClicked: notice.coordinator.moveIconNextToClock()
        }
    }
}
