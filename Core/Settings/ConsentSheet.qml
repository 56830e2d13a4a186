import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// Shows exactly what will be written into an agent's settings before anything is: the file, the
// text added and where the backup goes. It writes nothing: `confirmed` and `cancelled` go back to
// the tab.
SheetWindow {
    id: sheet

    // The plan as the tab presents it: {agent, title, intro, file, addedText, safety,
    // needsSystemGrant, systemGrant, confirmTitle}.
    required property var plan

    objectName: "consentSheet"
    initialFocus: cancelButton
    title: plan.title ?? ""

    Label {
        // Labels name their alignment, so that it is mirrored with the layout also for texts in a
        // left-to-right script (names, untranslated texts).
        horizontalAlignment: Text.AlignLeft
        objectName: "consentTitle"
        Layout.fillWidth: true
        text: sheet.plan.title ?? ""
        font.family: Theme.title3.family
        font.pixelSize: Theme.title3.pixelSize
        font.weight: Font.DemiBold
        color: Theme.primary
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
    }

    Label {
        horizontalAlignment: Text.AlignLeft
        objectName: "consentIntro"
        Layout.fillWidth: true
        text: sheet.plan.intro ?? ""
        font: Theme.body
        color: Theme.primary
        wrapMode: Text.Wrap
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        Label {
            horizontalAlignment: Text.AlignLeft
            text: Texts.text("consent.file")
            font: Theme.body
            color: Theme.primary
        }
        TextEdit {
            objectName: "consentFile"
            Layout.fillWidth: true
            text: sheet.plan.file ?? ""
            readOnly: true
            selectByMouse: true
            font.family: Theme.monospacedCaption.family
            font.pixelSize: Theme.body.pixelSize
            color: Theme.primary
            selectionColor: Theme.accent
            wrapMode: TextEdit.WrapAnywhere
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Label {
        horizontalAlignment: Text.AlignLeft
        Layout.fillWidth: true
        text: Texts.text("consent.added")
        font.family: Theme.callout.family
        font.pixelSize: Theme.callout.pixelSize
        font.weight: Font.Medium
        color: Theme.primary
        wrapMode: Text.Wrap
    }

    // Always 200 high: a long text scrolls inside, a short one leaves room.
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 200
        radius: 6
        color: palette.base
        border.width: 1
        border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.2)

        Flickable {
            id: addedScroll

            objectName: "consentAddedScroll"
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            contentWidth: width
            contentHeight: added.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AlwaysOn
            }

            TextEdit {
                id: added

                objectName: "consentAdded"
                width: addedScroll.width - 12
                padding: 8
                text: sheet.plan.addedText ?? ""
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAnywhere
                // Code reads from the left in every language: its alignment follows its text.
                font: Theme.monospacedCaption
                color: Theme.primary
                selectionColor: Theme.accent
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Label {
        horizontalAlignment: Text.AlignLeft
        objectName: "consentSafety"
        Layout.fillWidth: true
        text: sheet.plan.safety ?? ""
        font: Theme.callout
        color: Theme.secondary
        wrapMode: Text.Wrap
    }

    RowLayout {
        objectName: "consentSystemGrant"
        Layout.fillWidth: true
        visible: sheet.plan.needsSystemGrant ?? false
        spacing: 6

        SymbolImage {
            Layout.alignment: Qt.AlignTop
            symbol: "folder.badge.questionmark"
            size: Theme.callout.pixelSize + 2
            color: Theme.accent
            Accessible.ignored: true
        }
        Label {
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            text: sheet.plan.systemGrant ?? ""
            font: Theme.callout
            color: Theme.primary
            wrapMode: Text.Wrap
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        Item {
            Layout.fillWidth: true
        }
        ActionButton {
            id: cancelButton

            objectName: "consentCancel"
            text: Texts.text("common.cancel")
            onClicked: sheet.cancelled()
        }
        ActionButton {
            objectName: "consentConfirm"
            text: sheet.plan.confirmTitle ?? ""
            highlighted: true
            onClicked: sheet.confirmed()
        }
    }
}
