import QtQuick
import QtQuick.Controls
import Stayvant.Views

// A titled switch of a settings form. It shows `on`, the owner's value: a change the owner refuses
// leaves it as it was, even when the owner tells nobody.
SettingsRow {
    id: toggle

    required property bool on
    signal toggled(bool wanted)

    Switch {
        id: control

        objectName: toggle.objectName ? toggle.objectName + "Switch" : ""
        checked: toggle.on
        Accessible.name: toggle.title
        onToggled: {
            toggle.toggled(control.checked);
            control.checked = Qt.binding(() => toggle.on);
        }
    }
}
