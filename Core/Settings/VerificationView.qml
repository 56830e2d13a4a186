import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// The Verification tab: send the test signals straight to the model, see what the engine made of
// them, and, while the listener listens, the commands that send the same signals through it.
ScrollView {
    id: verification

    required property AppModel model

    readonly property VerificationPresenter presenter: VerificationPresenter {
        model: verification.model
    }

    objectName: "verificationTab"
    padding: 20
    contentWidth: availableWidth
    clip: true

    // Return and Enter send the test signal while this tab is shown.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: verification.visible
        onActivated: verification.presenter.sendTestSignal()
    }

    ColumnLayout {
        width: verification.availableWidth
        spacing: 18

        SettingsSection {
            Layout.fillWidth: true

            Label {
                objectName: "verificationIntro"
                Layout.fillWidth: true
                text: Texts.text("verification.intro")
                horizontalAlignment: Text.AlignLeft
                font: Theme.body
                color: Theme.primary
                wrapMode: Text.Wrap
            }
            RowLayout {
                spacing: 8

                ActionButton {
                    objectName: "sendStart"
                    text: Texts.text("verification.sendStart")
                    highlighted: true
                    onClicked: verification.presenter.sendTestSignal()
                }
                ActionButton {
                    objectName: "sendStop"
                    text: Texts.text("verification.sendStop")
                    onClicked: verification.presenter.sendTestStop()
                }
            }
        }

        SettingsSection {
            objectName: "verificationStatus"
            Layout.fillWidth: true
            title: Texts.text("verification.status")

            SettingsRow {
                title: Texts.text("verification.testSession")

                StatusBadge {
                    objectName: "testSession"
                    on: verification.presenter.testSessionActive
                    textOn: Texts.text("verification.active")
                    textOff: Texts.text("verification.inactive")
                }
            }
            SettingsRow {
                title: Texts.text("verification.assertion")

                StatusBadge {
                    objectName: "assertion"
                    on: verification.presenter.assertionID >= 0 // qmllint disable type
                    textOn: on ? Texts.verificationAssertionHeld(verification.presenter.assertionID) : "" // qmllint disable type
                    textOff: Texts.text("verification.assertion.notHeld")
                }
            }
            SettingsRow {
                title: Texts.text("verification.listener")

                TextEdit {
                    objectName: "listenerText"
                    text: verification.presenter.listenerText
                    horizontalAlignment: TextEdit.AlignLeft
                    readOnly: true
                    selectByMouse: true
                    persistentSelection: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font: Theme.body
                    color: Theme.secondary
                    selectionColor: Theme.accent
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        // Built only while the tab is shown and the listener listens.
        Loader {
            Layout.fillWidth: true
            active: verification.visible && verification.presenter.startCommand !== ""
            visible: active
            sourceComponent: SettingsSection {
                objectName: "verificationTerminal"
                title: Texts.text("verification.terminal")
                footer: Texts.text("verification.terminal.footer")

                CommandBlock {
                    objectName: "startCommand"
                    Layout.fillWidth: true
                    command: verification.presenter.startCommand // qmllint disable unqualified
                }
                CommandBlock {
                    objectName: "stopCommand"
                    Layout.fillWidth: true
                    command: verification.presenter.stopCommand // qmllint disable unqualified
                }
            }
        }
    }
}
