import QtQuick
import QtQuick.Controls
import Stayvant.Views

// The root of every window and popover: its content gets the interface language's locale and
// direction, and is made anew whenever the language changes, so every text is built again.
Control {
    id: root

    required property LanguageState languageState
    // What the root shows, and the properties it is made with.
    required property Component content
    property var contentProperties: ({})
    // The content now shown, and why it could not be made (empty when it was).
    property Item contentView: null
    property string contentError: ""

    function build() {
        if (contentView) {
            // Out of the focus chain at once: it goes only later.
            contentView.visible = false;
            contentView.destroy();
        }
        contentView = content.createObject(contentItem, contentProperties);
        contentError = contentView ? "" : "could not make the view: " + content.errorString();
        if (contentView) {
            contentView.width = Qt.binding(() => root.contentItem.width);
            contentView.height = Qt.binding(() => root.contentItem.height);
            if (windowActive)
                focusFirstControl();
        }
    }

    // A window takes the keyboard on its first control in reading order, unless its view already
    // put it somewhere, so that a screen reader announces the window and where the user is.
    function focusFirstControl() {
        const window = root.Window.window;
        const current = window ? window.activeFocusItem : null;
        if (!window || (current && current.activeFocusOnTab && current.visible))
            return;
        const first = root.nextItemInFocusChain(true);
        if (first && first !== root)
            first.forceActiveFocus(Qt.OtherFocusReason);
    }

    readonly property bool windowActive: Window.active

    padding: 0
    // Qt 6.4 declares no QML type for QLocale, which the linter cannot follow.
    locale: languageState.locale // qmllint disable type
    LayoutMirroring.enabled: languageState.layoutDirection === Qt.RightToLeft
    LayoutMirroring.childrenInherit: true

    contentItem: Item {
        implicitWidth: root.contentView ? root.contentView.implicitWidth : 0
        implicitHeight: root.contentView ? root.contentView.implicitHeight : 0
    }

    Component.onCompleted: build()
    // After the window's own focus has come back, so that a focus it remembers is kept.
    onWindowActiveChanged: {
        if (windowActive)
            focusLater.restart();
    }
    Timer {
        id: focusLater
        interval: 0
        onTriggered: root.focusFirstControl()
    }

    Connections {
        target: root.languageState
        function onChanged() {
            root.build();
        }
    }
}
