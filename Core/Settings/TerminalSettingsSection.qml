import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// Switches the terminal endpoint and, while it is on and the listener listens: a warning when the
// listener left the port the installed function posts to, whether the function has been heard
// from, and two steps to set it up. The edition may put a view of its own in the first step.
SettingsSection {
    id: section

    required property IntegrationsTabPresenter presenter
    required property AppModel model

    objectName: "terminalSection"
    title: Texts.text("terminal.header")
    footer: Texts.text("terminal.footer")

    SettingsToggle {
        objectName: "terminalToggle"
        title: Texts.text("terminal.toggle")
        on: section.presenter.terminalEnabled
        onToggled: wanted => section.presenter.terminalEnabled = wanted
    }

    WarningLine {
        objectName: "terminalPortMoved"
        textObjectName: "terminalPortMovedText"
        visible: section.presenter.showsTerminalSetup && text !== ""
        text: section.presenter.terminalPortMoved
    }

    SettingsRow {
        visible: section.presenter.showsTerminalSetup
        title: Texts.text("terminal.status")

        Label {
            horizontalAlignment: Text.AlignLeft
            objectName: "terminalStatus"
            text: section.presenter.terminalStatus
            font: Theme.body
            color: Theme.secondary
        }
    }

    SetupDisclosure {
        objectName: "terminalSetup"
        Layout.fillWidth: true
        visible: section.presenter.showsTerminalSetup
        title: Texts.text("terminal.setup")

        EditionView {
            id: editionSetup

            objectName: "terminalEditionSetup"
            Layout.fillWidth: true
            model: section.model
            slot: "shellFunctionSetup"
            visible: item !== null
        }

        // Without a view of the edition's: the function to copy, made for the port listened on now.
        ColumnLayout {
            objectName: "terminalFunctionStep"
            Layout.fillWidth: true
            visible: editionSetup.item === null
            spacing: 4

            Label {
                horizontalAlignment: Text.AlignLeft
                text: Texts.text("terminal.addFunction")
                font.family: Theme.caption.family
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            CommandBlock {
                objectName: "terminalFunction"
                purpose: Texts.text("terminal.addFunction")
                Layout.fillWidth: true
                command: section.presenter.terminalFunction
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Label {
                horizontalAlignment: Text.AlignLeft
                text: Texts.text("terminal.useIt")
                font.family: Theme.caption.family
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.DemiBold
                color: Theme.primary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            CommandBlock {
                objectName: "terminalExample"
                purpose: Texts.text("terminal.useIt")
                Layout.fillWidth: true
                command: section.presenter.terminalExample
            }
        }
    }
}
