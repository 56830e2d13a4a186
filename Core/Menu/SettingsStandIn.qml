import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// The Settings window's content while the settings view cannot be made: the tabs, over empty pages.
ColumnLayout {
    implicitWidth: 560
    spacing: 0

    TabBar {
        Layout.fillWidth: true
        currentIndex: SettingsNavigation.tab
        onCurrentIndexChanged: SettingsNavigation.tab = currentIndex

        Repeater {
            model: ["settings.tab.general", "settings.tab.integrations", "settings.tab.verification", "settings.tab.about"]
            TabButton {
                required property string modelData
                text: Texts.text(modelData)
            }
        }
    }
    Item {
        Layout.preferredHeight: 240
    }
}
