import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.platform as Platform
import Stayvant.Views

// The interface language: a label beside a button naming the choice, which opens the desktop's own
// menu (never clipped by a small window): the automatic row, a separator, every language by its
// own name, the choice checked. A choice takes effect at once.
RowLayout {
    id: picker

    spacing: 8

    readonly property LanguageChoices choices: LanguageChoices {}

    Label {
        objectName: "languageLabel"
        text: Texts.text("settings.language")
        font: Theme.body
    }

    ActionButton {
        id: button
        objectName: "languageButton"
        text: picker.choices.title
        font: Theme.body
        Accessible.name: Texts.text("settings.language")
        Accessible.description: picker.choices.title
        onClicked: menu.open(button)
    }

    Platform.Menu {
        id: menu
        objectName: "languageMenu"

        Instantiator {
            model: picker.choices.rows
            delegate: Platform.MenuItem {
                required property var modelData
                // The delegate sees the picker at run time; the linter of 6.4 does not follow ids into it.
                readonly property LanguageChoices choices: picker.choices // qmllint disable unqualified
                objectName: "language:" + modelData.key
                separator: modelData.separator
                text: modelData.title
                checkable: !modelData.separator
                checked: !modelData.separator && modelData.code === choices.selection
                onTriggered: choices.choose(modelData.code)
            }
            onObjectAdded: (index, item) => menu.insertItem(index, item)
            onObjectRemoved: (index, item) => menu.removeItem(item)
        }
    }
}
