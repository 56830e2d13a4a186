import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// Shows the exact block that will be added to the rc file and where the file's backup goes, and
// asks before anything is written. The block is the one for `port`, so what is confirmed is what
// is shown. Without a port it shows nothing; Escape and the window's close button still cancel.
SheetWindow {
    id: sheet

    // The ShellFunctionSetupPresenter of the setup view.
    required property var presenter
    // The listener's port; negative for none.
    required property int port
    readonly property bool hasContent: port >= 0

    objectName: "shellConsentSheet"
    initialFocus: cancelButton
    title: hasContent ? presenter.consentTitle : ""
    spacing: 12
    canConfirm: hasContent

    Label {
        // Labels name their alignment, so that it is mirrored with the layout also for texts in a
        // left-to-right script (paths, untranslated texts).
        horizontalAlignment: Text.AlignLeft
        objectName: "shellConsentTitle"
        Layout.fillWidth: true
        visible: sheet.hasContent
        text: sheet.presenter.consentTitle
        font: Theme.headline
        color: Theme.primary
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
    }

    Label {
        horizontalAlignment: Text.AlignLeft
        objectName: "shellConsentText"
        Layout.fillWidth: true
        visible: sheet.hasContent
        text: sheet.presenter.consentText
        font: Theme.body
        color: Theme.primary
        wrapMode: Text.Wrap
    }

    // The block at its own height, scrolled beyond 260.
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(260, block.implicitHeight + 16)
        visible: sheet.hasContent
        radius: 6
        color: Qt.rgba(Theme.quaternaryFill.r, Theme.quaternaryFill.g, Theme.quaternaryFill.b,
                       Theme.quaternaryFill.a * 0.5)

        Flickable {
            id: scroll

            objectName: "shellConsentScroll"
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: block.implicitHeight + 16
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AlwaysOn
            }

            CommandBlock {
                id: block

                objectName: "shellConsentBlock"
                x: 8
                y: 8
                width: scroll.width - 16
                command: sheet.presenter.block(sheet.port)
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        visible: sheet.hasContent
        spacing: 8

        Item {
            Layout.fillWidth: true
        }
        ActionButton {
            id: cancelButton

            objectName: "shellConsentCancel"
            text: Texts.text("direct.cancel")
            onClicked: sheet.cancelled()
        }
        ActionButton {
            objectName: "shellConsentConfirm"
            text: Texts.text("direct.shell.consent.confirm")
            highlighted: true
            onClicked: sheet.confirmed()
        }
    }
}
