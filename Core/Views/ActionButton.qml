import QtQuick
import QtQuick.Controls
import Stayvant.Views

// A button that assistive technology can press: Qt Quick Controls 6.4 answers the accessibility
// Press action without clicking.
Button {
    // Fusion pads the text by 4 on each side, inside a 1-pixel frame: a text wider than the button's
    // minimum width then reads as touching the frame. A framed button gets the margin of a desktop
    // push button; a flat one, drawn as a link or an icon, keeps the padding it is given.
    horizontalPadding: flat ? padding : Math.max(padding, 8)

    Accessible.onPressAction: clicked()
}
