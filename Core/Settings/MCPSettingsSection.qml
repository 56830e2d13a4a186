import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// Switches the MCP endpoint and, while it is on and the listener listens, shows the server address
// and the lines that connect three clients to it.
IntegrationsSection {
    id: section

    required property IntegrationsTabPresenter presenter

    objectName: "mcpSection"
    header: Texts.text("mcp.header")
    footer: Texts.text("mcp.footer")

    Switch {
        objectName: "mcpToggle"
        Layout.fillWidth: true
        text: Texts.text("mcp.toggle")
        checked: section.presenter.mcpEnabled
        onToggled: section.presenter.mcpEnabled = checked
    }

    SetupDisclosure {
        objectName: "mcpSetup"
        Layout.fillWidth: true
        visible: section.presenter.showsMcpSetup
        title: Texts.text("mcp.setup")

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Label {
                text: Texts.text("mcp.address")
                font: Theme.body
                color: Theme.primary
            }
            TextEdit {
                objectName: "mcpAddress"
                Layout.fillWidth: true
                text: section.presenter.mcpAddress
                readOnly: true
                selectByMouse: true
                font.family: Theme.monospacedCaption.family
                font.pixelSize: Theme.body.pixelSize
                color: Theme.primary
                selectionColor: Theme.accent
                wrapMode: TextEdit.WrapAnywhere
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // By count: a new port gives the blocks new commands but keeps them (and their checkmarks).
        Repeater {
            model: section.presenter.mcpSnippets.length

            ColumnLayout {
                id: snippetBlock

                required property int index
                // The delegate sees the section at run time; the linter of 6.4 does not follow ids into it.
                readonly property var snippet: section.presenter.mcpSnippets[index] ?? {} // qmllint disable unqualified

                objectName: "mcpSnippet_" + index
                Layout.fillWidth: true
                spacing: 4

                Label {
                    objectName: "snippetTitle"
                    text: snippetBlock.snippet.title ?? ""
                    font.family: Theme.caption.family
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
                CommandBlock {
                    objectName: "snippetCommand"
                    Layout.fillWidth: true
                    command: snippetBlock.snippet.command ?? ""
                }
            }
        }
    }
}
