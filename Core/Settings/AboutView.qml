import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// The About tab: the icon, the name, the version, what the application does and its privacy rule,
// the edition's donation view when it has one, and last the developer's line, which opens the
// developer's page.
Flickable {
    id: about

    required property AppModel model

    readonly property AboutPresenter presenter: AboutPresenter {}
    readonly property int padding: 24
    readonly property real innerWidth: width - 2 * padding
    readonly property real textWidth: Math.min(380, innerWidth)
    readonly property real naturalHeight: column.implicitHeight + 8 + developer.height + 2 * padding

    objectName: "aboutTab"
    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: naturalHeight
    contentWidth: width
    // The whole tab, or more when the window is lower than the content, which then scrolls.
    contentHeight: Math.max(height, naturalHeight)
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    ScrollBar.vertical: ScrollBar {}

    // The content from the top, the developer's line at the bottom, at least 8 below the rest.
    Item {
        id: page

        x: about.padding
        y: about.padding
        width: about.innerWidth
        height: about.contentHeight - 2 * about.padding

        ColumnLayout {
            id: column

            width: page.width
            spacing: 12

            SymbolImage {
                objectName: "aboutIcon"
                Layout.alignment: Qt.AlignHCenter
                symbol: "stayvant"
                size: 96
                Accessible.ignored: true
            }
            Label {
                objectName: "aboutName"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: about.innerWidth
                text: Texts.text("about.name")
                font.family: Theme.title2.family
                font.pixelSize: Theme.title2.pixelSize
                font.weight: Font.DemiBold
                color: Theme.primary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            TextEdit {
                objectName: "aboutVersion"
                Layout.alignment: Qt.AlignHCenter
                text: about.presenter.versionLine
                readOnly: true
                selectByMouse: true
                persistentSelection: true
                textFormat: TextEdit.PlainText
                font: Theme.body
                color: Theme.secondary
                selectionColor: Theme.accent
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Label {
                objectName: "aboutTagline"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(implicitWidth, about.textWidth)
                text: Texts.text("about.tagline")
                font: Theme.body
                color: Theme.primary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "aboutPrivacy"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(implicitWidth, about.textWidth)
                text: Texts.text("about.privacy")
                font: Theme.callout
                color: Theme.secondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            EditionView {
                objectName: "donationView"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: about.innerWidth
                visible: item !== null
                model: about.model
                slot: "donationView"
            }
        }

        // A link: its own item, as a text cannot be told to be one; in the Tab order, opened by
        // the keyboard as by a click.
        Item {
            id: developer

            objectName: "developerLink"
            anchors.bottom: page.bottom
            anchors.horizontalCenter: page.horizontalCenter
            // Measured on one line: a wrapped text's implicit width follows its width, a loop.
            width: Math.min(Math.ceil(developerMetrics.advanceWidth) + 1, page.width)
            height: developerText.height
            activeFocusOnTab: true
            Keys.onReturnPressed: about.presenter.openDeveloperPage()
            Keys.onEnterPressed: about.presenter.openDeveloperPage()
            Keys.onSpacePressed: about.presenter.openDeveloperPage()
            Accessible.role: Accessible.Link
            Accessible.name: developerText.text
            Accessible.description: about.presenter.developerPage
            Accessible.focusable: true
            Accessible.onPressAction: about.presenter.openDeveloperPage()
            ToolTip.visible: linkArea.containsMouse
            ToolTip.text: about.presenter.developerPage

            Label {
                id: developerText

                width: parent.width
                text: Texts.text("about.copyright")
                font.family: Theme.callout.family
                font.pixelSize: Theme.callout.pixelSize
                font.underline: linkArea.containsMouse || developer.activeFocus
                color: Theme.accent
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
            TextMetrics {
                id: developerMetrics

                font: developerText.font
                text: developerText.text
            }
            MouseArea {
                id: linkArea

                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: about.presenter.openDeveloperPage()
            }
        }
    }
}
