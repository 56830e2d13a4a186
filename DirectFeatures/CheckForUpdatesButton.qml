import QtQuick
import QtQuick.Controls
import Stayvant.Views

// The menu footer's check-for-updates button: a symbol alone, its text as tooltip and for
// assistive technology. It stays in the Tab order, drawn as it is reported: this Qt tells a screen
// reader that every control is enabled, and a disabled one could not take the keyboard. A press
// while the updater cannot start a check is ignored by the updater.
ToolButton {
    id: button

    // The UpdaterState this view owns.
    required property var updaterState

    objectName: "checkForUpdates"
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    ToolTip.delay: 500
    ToolTip.visible: hovered
    ToolTip.text: Texts.text("direct.update.check")
    Accessible.name: Texts.text("direct.update.check")
    Accessible.onPressAction: clicked()

    contentItem: SymbolImage {
        symbol: "arrow.triangle.2.circlepath"
        size: 16
        color: Theme.primary
    }

    onClicked: updaterState.checkForUpdates()
}
