import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// One agent in the Agents section: an icon for its state, its name, the sentence describing the
// state and the buttons that make sense in it. It decides nothing: each button calls `act` with its
// action (enable, disable, forget, refresh).
RowLayout {
    id: row

    // {agent, name, symbol, colour, sentence, buttons: [{title, action, enabled}]}
    required property var entry
    signal act(string action)

    objectName: "integrationRow_" + entry.agent
    spacing: 10
    Layout.topMargin: 2
    Layout.bottomMargin: 2

    SymbolImage {
        objectName: "statusSymbol"
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 2
        Layout.preferredWidth: 18
        symbol: row.entry.symbol
        size: 16
        color: row.entry.colour === "green" ? Theme.green : row.entry.colour === "orange" ? Theme.orange
                                                                                      : Theme.secondary
        Accessible.ignored: true
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 2

        Label {
            // Labels name their alignment, so that it is mirrored with the layout also for texts in a
            // left-to-right script (names, untranslated texts).
            horizontalAlignment: Text.AlignLeft
            objectName: "agentName"
            Layout.fillWidth: true
            text: row.entry.name
            font.family: Theme.body.family
            font.pixelSize: Theme.body.pixelSize
            font.weight: Font.Medium
            color: Theme.primary
            elide: Text.ElideRight
        }
        Label {
            horizontalAlignment: Text.AlignLeft
            objectName: "statusSentence"
            Layout.fillWidth: true
            text: row.entry.sentence
            font: Theme.callout
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
    }

    // By count, so that a new sentence or tick keeps the buttons (and the focus on them).
    Repeater {
        model: row.entry.buttons.length

        ActionButton {
            required property int index
            // The delegate sees the row at run time; the linter of 6.4 does not follow ids into it.
            readonly property var button: row.entry.buttons[index] ?? {} // qmllint disable unqualified

            objectName: "rowButton_" + button.action
            Layout.alignment: Qt.AlignTop
            text: button.title ?? ""
            enabled: button.enabled ?? false
            // Every row has the same buttons: the agent tells them apart.
            Accessible.description: row.entry.name // qmllint disable unqualified
            onClicked: row.act(button.action) // qmllint disable unqualified
        }
    }
}
