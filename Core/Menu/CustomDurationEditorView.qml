import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// The custom-duration editor: for a length of time or until a date and time, then Start or
// Cancel. Its state lives in the editor object, made anew each time this view comes on screen.
// It takes the keyboard focus in its hours field; Return starts from anywhere inside it.
FocusScope {
    id: editorView

    required property CustomDurationEditor editor

    // A field that takes typed digits as well as its arrows. While it has the focus it shows the
    // number alone, selected, so that typing replaces it; the typed text is read when the focus
    // leaves and before Start.
    component TypedField: SpinBox {
        id: field

        // Reads the typed digits.
        required property CustomDurationEditor editor
        // The text shown beside the focus, from the value.
        property var format: number => String(number)
        property bool typing: false
        // The range as the accessibility layer reads it.
        readonly property int minimumValue: from
        readonly property int maximumValue: to

        signal typed(int number)

        // Wide enough for the widest of these texts beside its arrows, and never below `least`.
        function widthFor(texts, least) {
            const widest = texts.reduce((wide, text) => Math.max(wide, metrics.advanceWidth(text)), 0);
            return Math.max(least, Math.ceil(widest) + leftPadding + rightPadding);
        }

        function commit() {
            // Only typed text is read: the shown one carries its unit or day half ("1 PM" is no 1).
            if (!typing)
                return;
            // The content item is the field's Label below; the linter of 6.4 sees a plain Item.
            const number = valueFromText(contentItem.text, locale); // qmllint disable
            if (number !== value)
                typed(number);
        }

        FontMetrics {
            id: metrics
            font: field.font
        }

        editable: true
        validator: null
        inputMethodHints: Qt.ImhDigitsOnly
        textFromValue: (number, locale) => format(number)
        valueFromText: (text, locale) => editor.typedValue(text, from, to, stepSize, value)
        // The value as the field shows it, its unit too.
        Accessible.description: displayText
        onValueModified: typed(value)
        onValueChanged: {
            if (typing)
                contentItem.text = editor.digits(value);
        }
        onActiveFocusChanged: {
            if (activeFocus) {
                typing = true;
                contentItem.text = editor.digits(value);
                contentItem.selectAll();
            } else {
                commit();
                typing = false;
                contentItem.text = Qt.binding(() => field.displayText);
            }
        }
    }

    // One of the two choices: drawn as a segment; a screen reader meets a radio button, checked or not.
    component Segment: RadioButton {
        id: segment
        indicator: null
        padding: 4
        horizontalPadding: 8
        contentItem: Label {
            text: segment.text
            font: segment.font
            color: segment.checked ? segment.palette.highlightedText : segment.palette.buttonText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitWidth: 80
            implicitHeight: 24
            radius: 2
            color: segment.checked ? segment.palette.highlight : segment.palette.button
            border.color: segment.visualFocus ? segment.palette.highlight : Qt.darker(segment.palette.button, 1.4)
        }
        Layout.fillWidth: true
        Accessible.onPressAction: clicked()
    }

    function startIfAllowed() {
        hoursField.commit();
        minutesField.commit();
        untilHour.commit();
        untilMinute.commit();
        if (editor.canStart)
            editor.start();
    }

    objectName: "customEditor"
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight
    Layout.fillWidth: true

    // Return starts, as the default button does, whichever control inside has the focus.
    Keys.onReturnPressed: startIfAllowed()
    Keys.onEnterPressed: startIfAllowed()

    ColumnLayout {
        id: column
        width: editorView.width
        spacing: 8

        // The choice between the two inputs.
        RowLayout {
            spacing: 0
            Layout.fillWidth: true
            Accessible.role: Accessible.Grouping
            Accessible.name: Texts.text("menu.manual.custom")
            // Written here, not made by a Repeater: a delegate's bindings would outlive the view's
            // own while the window is torn down, and meet the editor already gone.
            Segment {
                objectName: "editorModeFor"
                text: Texts.text("menu.custom.for")
                checked: editorView.editor.mode === "duration"
                onClicked: editorView.editor.mode = "duration"
            }
            Segment {
                objectName: "editorModeUntil"
                text: Texts.text("menu.custom.until")
                checked: editorView.editor.mode === "until"
                onClicked: editorView.editor.mode = "until"
            }
        }

        RowLayout {
            objectName: "durationInputs"
            visible: editorView.editor.mode === "duration"
            spacing: 12
            TypedField {
                id: hoursField
                editor: editorView.editor
                objectName: "hoursStepper"
                focus: true
                from: 0
                to: editorView.editor.maximumHours
                value: editorView.editor.hours
                format: number => Texts.menuCustomHours(number)
                Accessible.name: Texts.text("menu.custom.hoursLabel")
                onTyped: number => editorView.editor.hours = number
            }
            TypedField {
                id: minutesField
                editor: editorView.editor
                objectName: "minutesStepper"
                from: 0
                to: editorView.editor.maximumMinutes
                stepSize: editorView.editor.minuteStep
                value: editorView.editor.minutes
                format: number => Texts.menuCustomMinutes(number)
                Accessible.name: Texts.text("menu.custom.minutesLabel")
                onTyped: number => editorView.editor.minutes = number
            }
        }

        // Quick Controls have no date picker: day, hour and minute, never before the editor was made.
        // The day only steps; the hour and minute take typed digits too.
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
                readonly property int minimumValue: from
                readonly property int maximumValue: to
                // Named by what it holds, as the duration's fields are; its value is the day it shows.
                Accessible.name: Texts.text("menu.custom.dayLabel")
                Accessible.description: displayText
                Layout.fillWidth: true
                onValueModified: editorView.editor.untilDay = value
                // Nothing to select in a value that only steps.
                Component.onCompleted: contentItem.selectByMouse = false
            }
            TypedField {
                id: untilHour
                editor: editorView.editor
                objectName: "untilHour"
                // Some languages add a word for the half of the day, wider than the digits.
                Layout.preferredWidth: widthFor([...Array(24).keys()].map(hour => editorView.editor.hourText(hour)), 88)
                from: 0
                to: 23
                value: editorView.editor.untilHour
                format: number => editorView.editor.hourText(number)
                Accessible.name: Texts.text("menu.custom.hourLabel")
                onTyped: number => editorView.editor.untilHour = number
            }
            TypedField {
                id: untilMinute
                editor: editorView.editor
                objectName: "untilMinute"
                Layout.preferredWidth: 60
                from: 0
                to: 59
                value: editorView.editor.untilMinute
                format: number => editorView.editor.minuteText(number)
                Accessible.name: Texts.text("menu.custom.minuteLabel")
                onTyped: number => editorView.editor.untilMinute = number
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
                onClicked: editorView.startIfAllowed()
            }
        }
    }
}
