import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// Switches the MCP endpoint and, while it is on and the listener listens, shows the server address
// and the lines that connect three clients to it.
SettingsSection {
    id: section

    required property IntegrationsTabPresenter presenter

    objectName: "mcpSection"
    title: Texts.text("mcp.header")
    footer: Texts.text("mcp.footer")

    SettingsToggle {
        objectName: "mcpToggle"
        title: Texts.text("mcp.toggle")
        on: section.presenter.mcpEnabled
        onToggled: wanted => section.presenter.mcpEnabled = wanted
    }

    SetupDisclosure {
        objectName: "mcpSetup"
        Layout.fillWidth: true
        visible: section.presenter.showsMcpSetup
        title: Texts.text("mcp.setup")

        SettingsRow {
            title: Texts.text("mcp.address")

            TextEdit {
                objectName: "mcpAddress"
                text: section.presenter.mcpAddress
                readOnly: true
                selectByMouse: true
                font.family: Theme.monospacedCaption.family
                font.pixelSize: Theme.body.pixelSize
                color: Theme.primary
                selectionColor: Theme.accent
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
                    // Labels name their alignment, so that it is mirrored with the layout also for texts in a
                    // left-to-right script (names, untranslated texts).
                    horizontalAlignment: Text.AlignLeft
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
                    purpose: snippetBlock.snippet.title ?? ""
                }
            }
        }
    }
}
