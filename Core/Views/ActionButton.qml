import QtQuick
import QtQuick.Controls
import Stayvant.Views

// A button that assistive technology can press: Qt Quick Controls 6.4 answers the accessibility
// Press action without clicking.
Button {
    Accessible.onPressAction: clicked()
}
