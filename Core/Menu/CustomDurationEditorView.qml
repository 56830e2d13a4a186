import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// The custom-duration editor: for a length of time or until a date and time, then Start or
// Cancel. Its state lives in the editor object, made anew each time this view comes on screen.
ColumnLayout {
    id: editorView

    required property CustomDurationEditor editor

    objectName: "customEditor"
    spacing: 8
    Layout.fillWidth: true

    // The segmented choice between the two inputs.
    RowLayout {
        spacing: 0
        Accessible.role: Accessible.PageTabList
        Accessible.name: Texts.text("menu.manual.custom")
        Repeater {
            model: [{mode: "duration", key: "menu.custom.for", name: "editorModeFor"},
                    {mode: "until", key: "menu.custom.until", name: "editorModeUntil"}]
            ActionButton {
                required property var modelData
                // The delegate sees the view at run time; the linter of 6.4 does not follow ids into it.
                readonly property CustomDurationEditor editor: editorView.editor // qmllint disable unqualified
                objectName: modelData.name
                text: Texts.text(modelData.key)
                highlighted: editor.mode === modelData.mode
                Accessible.role: Accessible.PageTab
                Accessible.checkable: true
                Accessible.checked: highlighted
                Layout.fillWidth: true
                onClicked: editor.mode = modelData.mode
            }
        }
    }

    RowLayout {
        objectName: "durationInputs"
        visible: editorView.editor.mode === "duration"
        spacing: 12
        SpinBox {
            objectName: "hoursStepper"
            from: 0
            to: editorView.editor.maximumHours
            value: editorView.editor.hours
            textFromValue: (value, locale) => Texts.menuCustomHours(value)
            Accessible.name: Texts.menuCustomHours(value)
            onValueModified: editorView.editor.hours = value
        }
        SpinBox {
            objectName: "minutesStepper"
            from: 0
            to: editorView.editor.maximumMinutes
            stepSize: editorView.editor.minuteStep
            value: editorView.editor.minutes
            textFromValue: (value, locale) => Texts.menuCustomMinutes(value)
            Accessible.name: Texts.menuCustomMinutes(value)
            onValueModified: editorView.editor.minutes = value
        }
    }

    // Quick Controls have no date picker: day, hour and minute, never before the editor was made.
    RowLayout {
        objectName: "untilInputs"
        visible: editorView.editor.mode === "until"
        spacing: 4
        Accessible.name: Texts.text("menu.custom.until")
        SpinBox {
            objectName: "untilDay"
            from: 0
            to: editorView.editor.maximumDay
            value: editorView.editor.untilDay
            textFromValue: (value, locale) => editorView.editor.dayText(value)
            Accessible.name: editorView.editor.dayText(value)
            Layout.fillWidth: true
            onValueModified: editorView.editor.untilDay = value
        }
        SpinBox {
            objectName: "untilHour"
            Layout.preferredWidth: 88
            from: 0
            to: 23
            value: editorView.editor.untilHour
            textFromValue: (value, locale) => editorView.editor.hourText(value)
            Accessible.name: editorView.editor.hourText(value)
            onValueModified: editorView.editor.untilHour = value
        }
        SpinBox {
            objectName: "untilMinute"
            Layout.preferredWidth: 60
            from: 0
            to: 59
            value: editorView.editor.untilMinute
            textFromValue: (value, locale) => editorView.editor.minuteText(value)
            Accessible.name: editorView.editor.minuteText(value)
            onValueModified: editorView.editor.untilMinute = value
        }
    }

    RowLayout {
        Item {
            Layout.fillWidth: true
        }
        ActionButton {
            objectName: "editorCancel"
            text: Texts.text("common.cancel")
            onClicked: editorView.editor.cancel()
        }
        ActionButton {
            objectName: "editorStart"
            text: Texts.text("menu.custom.start")
            highlighted: true
            enabled: editorView.editor.canStart
            onClicked: editorView.editor.start()
        }
    }

    // Return starts, as the default button.
    Keys.onReturnPressed: if (editorView.editor.canStart) editorView.editor.start()
    Keys.onEnterPressed: if (editorView.editor.canStart) editorView.editor.start()
}
