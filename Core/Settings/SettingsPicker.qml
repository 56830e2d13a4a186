import QtQuick
import QtQuick.Controls
import Stayvant.Views

// A titled picker of a settings form. Its rows are {value, label}; `selectedIndex` is the row
// showing the stored value, -1 (nothing shown) when the value is not among the rows. Choosing a row
// reports its value; the owner stores it, and the selection follows the stored value.
SettingsRow {
    id: picker

    required property var choices
    required property int selectedIndex
    signal chosen(var value)

    ComboBox {
        id: box

        objectName: picker.objectName ? picker.objectName + "Box" : ""
        model: picker.choices
        textRole: "label"
        valueRole: "value"
        currentIndex: picker.selectedIndex
        displayText: box.currentIndex < 0 ? "" : box.currentText
        implicitContentWidthPolicy: ComboBox.WidestText
        font: Theme.body
        // The style leaves 4 pixels between the frame and a long choice; keep a framed button's margin.
        leftPadding: padding + (mirrored ? indicator.width + spacing : 4)
        rightPadding: padding + (mirrored ? 4 : indicator.width + spacing)
        Accessible.name: picker.title
        Accessible.description: box.displayText
        // Drawn by the symbols layer: the style's own arrow is an image, which the scene graph
        // keeps cached.
        indicator: SymbolImage {
            x: box.mirrored ? box.padding : box.width - width - box.padding
            y: (box.height - height) / 2
            symbol: "chevron.up.chevron.down"
            size: 12
            color: Theme.secondary
        }
        // The shown choice is also the name of the text inside, where a screen reader looks for
        // the value.
        Component.onCompleted: box.contentItem.Accessible.name = Qt.binding(() => box.displayText)
        onActivated: index => {
            picker.chosen(box.valueAt(index));
            // A value the owner did not store shows what is stored.
            box.currentIndex = Qt.binding(() => picker.selectedIndex);
        }
    }
}
