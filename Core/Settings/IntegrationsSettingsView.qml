import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// The Integrations tab: the three agents with their states and buttons, the MCP and terminal
// sections, the last failure of an install or removal, the address signals arrive on, and removing
// every integration at once. The agents' files are read again each time the tab is shown.
Item {
    id: view

    required property AppModel model

    readonly property IntegrationsTabPresenter presenter: IntegrationsTabPresenter {
        model: view.model
    }

    // The colour of buttons that remove things.
    readonly property color destructive: "#C62828"

    objectName: "integrationsTab"
    implicitWidth: 560
    implicitHeight: 520

    Component.onCompleted: presenter.refresh()
    onVisibleChanged: {
        if (visible)
            presenter.refresh();
    }

    Flickable {
        id: scroll

        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: content.implicitHeight + 2 * content.y
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content

            x: 20
            y: 16
            width: scroll.width - 2 * x
            spacing: 18

            SettingsSection {
                objectName: "agentsSection"
                Layout.fillWidth: true
                title: Texts.text("integrations.header")
                footer: view.presenter.footer

                // A fixed count: a new status or tick changes the rows' texts, never the rows.
                Repeater {
                    model: 3

                    IntegrationRow {
                        required property int index

                        Layout.fillWidth: true
                        // The delegate sees the view at run time; the linter of 6.4 does not follow ids into it.
                        entry: view.presenter.rows[index] ?? {agent: "", buttons: []} // qmllint disable unqualified
                        onAct: action => view.presenter.act(entry.agent, action)
                    }
                }
            }

            MCPSettingsSection {
                Layout.fillWidth: true
                presenter: view.presenter
            }

            TerminalSettingsSection {
                Layout.fillWidth: true
                presenter: view.presenter
                model: view.model
            }

            SettingsSection {
                objectName: "errorSection"
                Layout.fillWidth: true
                visible: view.presenter.lastError !== ""

                WarningLine {
                    textObjectName: "lastError"
                    text: view.presenter.lastError
                }
            }

            SettingsSection {
                Layout.fillWidth: true

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    TextEdit {
                        objectName: "listeningText"
                        Layout.fillWidth: true
                        visible: view.presenter.listening !== ""
                        text: view.presenter.listening
                        readOnly: true
                        selectByMouse: true
                        font: Theme.callout
                        color: Theme.secondary
                        selectionColor: Theme.accent
                        wrapMode: TextEdit.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Item {
                        Layout.fillWidth: true
                        visible: view.presenter.listening === ""
                    }
                    ActionButton {
                        objectName: "removeAllButton"
                        text: Texts.text("integrations.removeAll")
                        palette.buttonText: view.destructive
                        onClicked: view.presenter.confirmRemoveAll = true
                    }
                }
            }
        }
    }

    // Made while a consent is asked for and let go after it, so a closed sheet keeps no memory. The
    // plan goes in before the window shows, so that it appears with its title.
    Loader {
        id: sheet

        property var plan: ({})

        active: false
        visible: false
        // The component sees the view at run time; the linter of 6.4 does not follow ids into it.
        sourceComponent: ConsentSheet {
            plan: sheet.plan // qmllint disable unqualified
            opener: view // qmllint disable unqualified
            mirrored: view.LayoutMirroring.enabled // qmllint disable unqualified
            visible: true
            onConfirmed: view.presenter.confirmConsent() // qmllint disable unqualified
            onCancelled: view.presenter.cancelConsent() // qmllint disable unqualified
        }

        Connections {
            target: view.presenter

            function onConsentChanged() {
                if (view.presenter.hasConsent) {
                    sheet.plan = view.presenter.consent;
                    sheet.active = true;
                } else if (sheet.item) {
                    // Hidden now; the window itself goes in a later turn.
                    sheet.item.visible = false;
                    sheet.active = false;
                }
            }
        }
    }

    // Removing everything asks first. Cancel has the focus, so Return and Escape both keep things.
    Popup {
        id: removeAll

        objectName: "removeAllDialog"
        parent: Overlay.overlay
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, view.width - 40)
        padding: 20
        modal: true
        closePolicy: Popup.CloseOnEscape
        onClosed: view.presenter.confirmRemoveAll = false
        onOpened: cancelRemoval.forceActiveFocus()

        Connections {
            target: view.presenter

            function onConfirmRemoveAllChanged() {
                if (view.presenter.confirmRemoveAll)
                    removeAll.open();
                else
                    removeAll.close();
            }
        }

        ColumnLayout {
            width: removeAll.availableWidth
            spacing: 12
            Accessible.role: Accessible.Dialog
            Accessible.name: Texts.text("integrations.removeAll.title")

            Label {
                horizontalAlignment: Text.AlignLeft
                objectName: "removeAllTitle"
                Layout.fillWidth: true
                text: Texts.text("integrations.removeAll.title")
                font: Theme.headline
                color: Theme.primary
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
            }
            Label {
                horizontalAlignment: Text.AlignLeft
                objectName: "removeAllMessage"
                Layout.fillWidth: true
                text: Texts.text("integrations.removeAll.message")
                font: Theme.body
                color: Theme.primary
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Item {
                    Layout.fillWidth: true
                }
                ActionButton {
                    id: cancelRemoval

                    objectName: "removeAllCancel"
                    text: Texts.text("common.cancel")
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: removeAll.close()
                }
                ActionButton {
                    objectName: "removeAllConfirm"
                    text: Texts.text("integrations.removeAll.confirm")
                    palette.buttonText: view.destructive
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: {
                        removeAll.close();
                        view.presenter.removeAll();
                    }
                }
            }
        }
    }
}
