import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// The General tab's "Updates" section: the automatic-check switch.
ColumnLayout {
    id: section

    // The UpdaterState this view owns.
    required property QtObject updaterState

    spacing: 6

    Label {
        objectName: "updatesTitle"
        text: Texts.text("direct.update.section")
        font: Theme.headline
        color: Theme.primary
        Accessible.role: Accessible.Heading
    }

    Switch {
        id: toggle

        objectName: "automaticChecks"
        Layout.fillWidth: true
        text: Texts.text("direct.update.automatic")
        checked: section.updaterState.automaticallyChecks
        onToggled: section.updaterState.automaticallyChecks = checked
        Accessible.onToggleAction: {
            toggle.toggle();
            toggle.toggled();
        }
    }
}
