pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// The first step of setting up the terminal function: whether its block is in the rc file, the
// button that adds it (after the consent sheet) or takes it out, and every warning about it. The
// file is read again each time the view comes on screen.
ColumnLayout {
    id: view

    // The ShellFunctionSetupPresenter of the edition's installer, with the model whose listener
    // port the block is made for.
    required property var presenter
    // The consent sheet is shown.
    property bool confirming: false
    // The consent sheet while it is shown.
    property Window sheet: null

    objectName: "shellFunctionSetup"
    spacing: 6

    onVisibleChanged: {
        if (visible)
            presenter.refresh();
    }
    Component.onCompleted: {
        if (visible)
            presenter.refresh();
    }
    // The sheet is made for each showing and let go after it, so a closed sheet keeps no memory.
    onConfirmingChanged: {
        if (confirming) {
            sheet = sheetComponent.createObject(view);
        } else if (sheet) {
            // Hidden now; the window itself goes in a later turn.
            sheet.visible = false;
            sheet.destroy();
            sheet = null;
        }
    }

    ModelPresenter {
        id: listener

        model: view.presenter.model
    }

    Label {
        horizontalAlignment: Text.AlignLeft
        objectName: "shellStep"
        Layout.fillWidth: true
        text: view.presenter.stepTitle
        font.family: Theme.caption.family
        font.pixelSize: Theme.caption.pixelSize
        font.weight: Font.DemiBold
        color: Theme.primary
        wrapMode: Text.Wrap
    }

    ActionButton {
        objectName: "shellAdd"
        visible: view.presenter.status === "notInstalled"
        enabled: listener.port >= 0 && view.presenter.located
        text: view.presenter.addTitle
        onClicked: view.confirming = true
    }

    // One row while the status and the button fit side by side; else the button goes under it.
    GridLayout {
        objectName: "shellInstalled"
        Layout.fillWidth: true
        visible: view.presenter.status === "installed"
        columns: installedText.implicitWidth + remove.implicitWidth + 2 * Theme.body.pixelSize <= view.width ? 2 : 1
        columnSpacing: 6
        rowSpacing: 6

        RowLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 6

            SymbolImage {
                Layout.alignment: Qt.AlignVCenter
                symbol: "checkmark.circle.fill"
                size: Theme.body.pixelSize
                color: Theme.green
                Accessible.ignored: true
            }
            Label {
                id: installedText

                horizontalAlignment: Text.AlignLeft
                objectName: "shellInstalledText"
                Layout.fillWidth: true
                text: Texts.text("direct.shell.installed")
                font: Theme.body
                color: Theme.green
                wrapMode: Text.Wrap
            }
        }
        ActionButton {
            id: remove

            objectName: "shellRemove"
            Layout.alignment: Qt.AlignVCenter
            enabled: view.presenter.located
            text: view.presenter.removeTitle
            onClicked: view.presenter.remove()
        }
    }

    WarningLine {
        objectName: "shellStatusWarning"
        text: view.presenter.statusWarning
    }
    WarningLine {
        objectName: "shellOtherShell"
        text: view.presenter.otherShellWarning
    }
    WarningLine {
        objectName: "shellOtherCopy"
        text: view.presenter.otherCopyWarning
    }
    WarningLine {
        objectName: "shellFailed"
        text: view.presenter.failureWarning
    }

    Component {
        id: sheetComponent

        ShellFunctionConsentSheet {
            presenter: view.presenter
            port: listener.port
            opener: view
            mirrored: view.LayoutMirroring.enabled
            visible: true
            onConfirmed: {
                view.confirming = false;
                view.presenter.confirm();
            }
            onCancelled: view.confirming = false
        }
    }
}
