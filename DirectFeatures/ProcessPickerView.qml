import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// The menu's panel for choosing a running process that keeps the computer awake until it quits:
// likely long jobs first, then the others, narrowed by the search field.
ColumnLayout {
    id: view

    // The ProcessPickerModel this view owns; it stops listing when the panel closes.
    required property var picker

    objectName: "processPicker"
    spacing: 8

    // The panel goes with its view: the listing stops even when the menu closes without Done.
    Component.onDestruction: view.picker.stop()

    Shortcut {
        sequence: "Escape"
        onActivated: view.picker.close()
    }

    RowLayout {
        Layout.fillWidth: true
        Label {
            objectName: "processTitle"
            text: Texts.text("direct.process.title")
            font: Theme.headline
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            Accessible.role: Accessible.Heading
        }
        ActionButton {
            objectName: "processDone"
            text: Texts.text("direct.process.done")
            font: Theme.footnote
            // A small button: as wide as its text.
            leftPadding: 10
            rightPadding: 10
            topPadding: 3
            bottomPadding: 3
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            Accessible.name: text
            onClicked: view.picker.close()
        }
    }

    TextField {
        id: search
        objectName: "processSearch"
        placeholderText: Texts.text("direct.process.search")
        text: view.picker.query
        Accessible.name: placeholderText
        Layout.fillWidth: true
        onTextEdited: view.picker.query = text
        // Typing starts at once.
        Component.onCompleted: forceActiveFocus()
    }

    ListView {
        id: list
        objectName: "processList"
        model: view.picker
        spacing: 2
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Layout.fillWidth: true
        Layout.preferredHeight: 280
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: Texts.text("direct.process.title")

        section.property: "section"
        section.delegate: Label {
            required property string section

            objectName: "processHeading_" + section
            width: ListView.view.width
            topPadding: 6
            text: section === "candidates" ? Texts.text("direct.process.candidates")
                                           : Texts.text("direct.process.others")
            font.family: Theme.caption.family
            font.pixelSize: Theme.caption.pixelSize
            font.weight: Font.DemiBold
            color: Theme.secondary
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            Accessible.role: Accessible.Heading
        }

        // Neither delegate names the view's id: section delegates of this Qt do not load in a
        // file with bound component behaviour.
        delegate: ProcessPickerRow {
            width: ListView.view.width
            onPicked: position => ListView.view.model.pick(position)
        }

        Label {
            objectName: "processNone"
            visible: view.picker.loaded && view.picker.isEmpty
            width: list.width
            topPadding: 8
            bottomPadding: 8
            text: Texts.text("direct.process.none")
            font: Theme.callout
            color: Theme.secondary
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }
    }

    Label {
        objectName: "processFooter"
        text: Texts.text("direct.process.footer")
        font: Theme.caption
        color: Theme.secondary
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
        Layout.fillWidth: true
    }
}
