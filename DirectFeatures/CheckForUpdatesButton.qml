import QtQuick
import QtQuick.Controls
import Stayvant.Views

// The menu footer's check-for-updates button: a symbol alone, its text as tooltip and for
// assistive technology; enabled only while the updater may start a check, and then in the Tab order.
ToolButton {
    id: button

    // The UpdaterState this view owns.
    required property var updaterState

    objectName: "checkForUpdates"
    enabled: updaterState.canCheck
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
        color: button.enabled ? Theme.primary : Theme.secondary
    }

    onClicked: updaterState.checkForUpdates()
}
