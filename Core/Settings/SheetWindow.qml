import QtQuick
import QtQuick.Layouts

// A sheet: a window of its own, above and modal for the window of the item that opened it, 540 wide
// and as high as its content (taller than that window may be). Its content is a column inside 20
// points of margin.
// Escape and the window manager's close button cancel; Return confirms while there is something to
// confirm. The sheet only signals: whoever shows it decides what the answers do.
Window {
    id: sheet

    // The item that opens the sheet. Its window takes no input while the sheet shows, hands the
    // keyboard to the sheet when it is activated (ModalFocus, on X11), and the window manager keeps
    // the sheet above it; made when shown, the sheet has no other tie to it.
    required property Item opener
    // The writing direction of the window that shows the sheet.
    property bool mirrored: false
    property bool canConfirm: true
    // The control that has the keyboard each time the sheet opens: its cancel button, so that a
    // screen reader starts on the safe answer (Return still confirms).
    property Item initialFocus: null
    property alias spacing: column.spacing
    default property alias content: column.data
    readonly property int padding: 20
    signal confirmed
    signal cancelled

    flags: Qt.Dialog
    modality: Qt.WindowModal
    transientParent: opener ? opener.Window.window : null
    width: 540
    height: column.implicitHeight + 2 * padding
    minimumWidth: 540
    maximumWidth: 540
    color: palette.window

    onClosing: sheet.cancelled()
    onVisibleChanged: {
        if (!visible)
            return;
        // Escape and Return are this window's shortcuts: it must have the keyboard, whatever the
        // window manager does with a new transient window.
        requestActivate();
        if (initialFocus)
            initialFocus.forceActiveFocus(Qt.OtherFocusReason);
    }

    Shortcut {
        sequences: ["Escape"]
        onActivated: sheet.cancelled()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.canConfirm
        onActivated: sheet.confirmed()
    }

    ColumnLayout {
        id: column

        x: sheet.padding
        y: sheet.padding
        width: sheet.width - 2 * sheet.padding
        spacing: 14
        LayoutMirroring.enabled: sheet.mirrored
        LayoutMirroring.childrenInherit: true
    }
}
