import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// The lid-closed mode's settings: its switch, what it is doing while on, and what it does.
ColumnLayout {
    id: section

    // A LidClosedPresenter.
    required property QtObject presenter

    spacing: 6

    Label {
        objectName: "lidTitle"
        text: Texts.text("direct.lid.section")
        font: Theme.headline
        color: Theme.primary
    }

    Switch {
        id: toggle

        objectName: "lidToggle"
        Layout.fillWidth: true
        text: Texts.text("direct.lid.toggle")
        checked: section.presenter.enabled
        onToggled: {
            section.presenter.setEnabled(checked);
            // A declined warning changes nothing, so nothing would tell the switch to go back.
            checked = Qt.binding(() => section.presenter.enabled);
        }
        Accessible.onToggleAction: {
            toggle.toggle();
            toggle.toggled();
        }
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
        Button {
            objectName: "lidApprove"
            visible: section.presenter.showsApproval
            Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
            text: Texts.text("direct.lid.openLoginItems")
            onClicked: section.presenter.approve()
            Accessible.onPressAction: clicked()
        }
    }

    Label {
        objectName: "lidFooter"
        Layout.fillWidth: true
        text: Texts.text("direct.lid.footer")
        font: Theme.footnote
        color: Theme.secondary
        wrapMode: Text.Wrap
    }
}
