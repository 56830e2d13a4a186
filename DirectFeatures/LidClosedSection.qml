import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// The lid-closed mode's settings: its switch, what it is doing while on, and what it does.
SettingsSection {
    id: section

    // A LidClosedPresenter.
    required property var presenter

    objectName: "lidClosed"
    title: Texts.text("direct.lid.section")
    footer: Texts.text("direct.lid.footer")

    // Switching on asks first; a declined warning leaves the switch off.
    SettingsToggle {
        objectName: "lidToggle"
        title: Texts.text("direct.lid.toggle")
        on: section.presenter.enabled
        onToggled: wanted => section.presenter.setEnabled(wanted)
    }

    RowLayout {
        objectName: "lidStatusRow"
        visible: section.presenter.enabled
        Layout.fillWidth: true

        Label {
            objectName: "lidStatus"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: section.presenter.statusText
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
        ActionButton {
            objectName: "lidApprove"
            visible: section.presenter.showsApproval
            Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
            text: Texts.text("direct.lid.openLoginItems")
            onClicked: section.presenter.approve()
        }
    }
}
