import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// A command or snippet to paste elsewhere: shown in a fixed font, selectable, with a Copy button.
// Once copied, the button shows a checkmark for as long as the block exists.
RowLayout {
    id: block

    // The exact text shown and copied; may span several lines.
    required property string command
    // What the command is for, which tells this block's Copy from the others'; its first line
    // when not given.
    property string purpose: ""
    property bool copied: false

    spacing: 8

    TextEdit {
        objectName: "commandText"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        text: block.command
        readOnly: true
        selectByMouse: true
        selectByKeyboard: true
        persistentSelection: true
        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
        textFormat: TextEdit.PlainText
        font: Theme.monospacedCaption
        color: Theme.primary
        selectionColor: Theme.accent
        // A command reads left to right in every language: right to left, its wrapped lines would
        // hang from the right edge.
        horizontalAlignment: Text.AlignLeft
        LayoutMirroring.enabled: false
        Accessible.role: Accessible.StaticText
        Accessible.name: block.command
    }

    ActionButton {
        objectName: "copyButton"
        Layout.alignment: Qt.AlignTop
        flat: true
        padding: 4
        icon.source: ""
        contentItem: SymbolImage {
            objectName: "copySymbol"
            symbol: block.copied ? "checkmark" : "doc.on.doc"
            size: 16
            color: Theme.accent
        }
        ToolTip.visible: hovered
        ToolTip.text: Texts.text("common.copy")
        Accessible.name: Texts.text("common.copy")
        Accessible.description: block.purpose !== "" ? block.purpose : block.command.split("\n")[0]
        onClicked: {
            Clipboard.setText(block.command);
            block.copied = true;
        }
    }
}
