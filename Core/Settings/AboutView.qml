import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// The About tab: the icon, the name, the version, what the application does and its privacy rule,
// the edition's donation view when it has one, and last the developer's line, which opens the
// developer's page.
ScrollView {
    id: about

    required property AppModel model

    readonly property AboutPresenter presenter: AboutPresenter {}
    readonly property int textWidth: Math.min(380, availableWidth)

    objectName: "aboutTab"
    padding: 24
    contentWidth: availableWidth
    contentHeight: Math.max(availableHeight, column.implicitHeight)
    clip: true

    ColumnLayout {
        id: column

        width: about.availableWidth
        height: Math.max(about.availableHeight, implicitHeight)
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
            Layout.maximumWidth: about.availableWidth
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
            Layout.maximumWidth: about.availableWidth
            visible: item !== null
            model: about.model
            slot: "donationView"
        }
        Item {
            Layout.fillHeight: true
            Layout.minimumHeight: 8
        }
        Label {
            id: developer

            objectName: "developerLink"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: about.availableWidth
            text: Texts.text("about.copyright")
            font.family: Theme.callout.family
            font.pixelSize: Theme.callout.pixelSize
            font.underline: linkArea.containsMouse
            color: Theme.accent
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Link
            Accessible.name: text
            Accessible.description: about.presenter.developerPage
            Accessible.onPressAction: about.presenter.openDeveloperPage()
            ToolTip.visible: linkArea.containsMouse
            ToolTip.text: about.presenter.developerPage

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
