import QtQuick
import QtQuick.Controls

// A managed window's content at its own height, up to the cap that keeps the window on its screen;
// taller content scrolls.
Flickable {
    id: fitted

    // The window's root view; the window places it in the content item.
    property Item view: null
    property real maxContentHeight: 1e9

    implicitWidth: view ? view.implicitWidth : 0
    implicitHeight: Math.min(contentHeight, maxContentHeight)
    contentWidth: width
    contentHeight: view ? view.implicitHeight : 0
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        objectName: "fittedScrollBar"
        policy: fitted.contentHeight > fitted.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }
}
