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
        if (contentView)
            contentView.destroy();
        contentView = content.createObject(contentItem, contentProperties);
        contentError = contentView ? "" : "could not make the view: " + content.errorString();
        if (contentView) {
            contentView.width = Qt.binding(() => root.contentItem.width);
            contentView.height = Qt.binding(() => root.contentItem.height);
        }
    }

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

    Connections {
        target: root.languageState
        function onChanged() {
            root.build();
        }
    }
}
