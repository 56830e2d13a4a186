import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// The General tab: language, where the icon shows, start at login, the display, the battery and the
// agents' timeouts, then the edition's own sections. It stores nothing itself: every control shows
// and sets a field of the model or the window coordinator.
ScrollView {
    id: general

    required property AppModel model
    required property WindowCoordinator windows

    readonly property GeneralSettingsPresenter presenter: GeneralSettingsPresenter {
        model: general.model
    }

    objectName: "generalTab"
    padding: 20
    contentWidth: availableWidth
    clip: true

    // The login item lives outside the application: read it whenever the tab comes on screen.
    onVisibleChanged: {
        if (visible)
            presenter.refreshLaunchAtLogin();
    }
    Component.onCompleted: {
        if (visible)
            presenter.refreshLaunchAtLogin();
    }

    ColumnLayout {
        width: general.availableWidth
        spacing: 18

        SettingsSection {
            objectName: "placementSection"
            Layout.fillWidth: true
            footer: Texts.text("settings.placement.footer")

            LanguagePicker {
                Layout.fillWidth: true
            }
            SettingsPicker {
                objectName: "placement"
                title: Texts.text("settings.placement")
                choices: general.presenter.rows("placement")
                selectedIndex: general.presenter.indexOf("placement", general.windows.placement)
                onChosen: value => general.windows.placement = value
            }
            Loader {
                objectName: "hiddenIconNoticeRow"
                Layout.fillWidth: true
                active: general.windows.isMenuBarIconHidden && general.windows.placement !== "dock"
                visible: active
                sourceComponent: HiddenIconNotice {
                    coordinator: general.windows // qmllint disable unqualified
                    compact: true
                }
            }
        }

        SettingsSection {
            Layout.fillWidth: true
            footer: Texts.text("settings.keepDisplayOn.footer")

            SettingsToggle {
                objectName: "launchAtLogin"
                title: Texts.text("settings.launchAtLogin")
                on: general.model.launchAtLogin
                onToggled: wanted => general.presenter.setLaunchAtLogin(wanted)
            }
            SettingsToggle {
                objectName: "keepDisplayOn"
                title: Texts.text("settings.keepDisplayOn")
                on: general.model.keepDisplayOn
                onToggled: wanted => general.model.keepDisplayOn = wanted
            }
        }

        SettingsSection {
            Layout.fillWidth: true
            title: Texts.text("settings.battery.section")
            footer: Texts.text("settings.battery.footer")

            SettingsPicker {
                objectName: "batteryPolicy"
                title: Texts.text("settings.battery.policy")
                choices: general.presenter.rows("batteryPolicy")
                selectedIndex: general.presenter.indexOf("batteryPolicy", general.presenter.batteryPolicy)
                onChosen: value => general.presenter.batteryPolicy = value
            }
            Loader {
                objectName: "thresholdRow"
                Layout.fillWidth: true
                active: general.presenter.showsThreshold
                visible: active
                sourceComponent: SettingsPicker {
                    objectName: "threshold"
                    title: Texts.text("settings.battery.threshold")
                    choices: general.presenter.rows("threshold") // qmllint disable unqualified
                    selectedIndex: general.presenter.indexOf("threshold", general.model.batteryThreshold) // qmllint disable unqualified type
                    onChosen: value => general.model.batteryThreshold = value // qmllint disable unqualified
                }
            }
        }

        SettingsSection {
            Layout.fillWidth: true
            title: Texts.text("settings.agents.section")
            footer: Texts.text("settings.agents.footer")

            SettingsPicker {
                objectName: "idleTimeout"
                title: Texts.text("settings.idleTimeout")
                choices: general.presenter.rows("idleTimeout")
                selectedIndex: general.presenter.indexOf("idleTimeout", general.model.idleTimeoutMinutes) // qmllint disable type
                onChosen: value => general.model.idleTimeoutMinutes = value
            }
            SettingsPicker {
                objectName: "toolCeiling"
                title: Texts.text("settings.toolCeiling")
                choices: general.presenter.rows("toolCeiling")
                selectedIndex: general.presenter.indexOf("toolCeiling", general.model.toolCeilingMinutes) // qmllint disable type
                onChosen: value => general.model.toolCeilingMinutes = value
            }
            SettingsPicker {
                objectName: "permission"
                title: Texts.text("settings.permission")
                choices: general.presenter.rows("permission")
                selectedIndex: general.presenter.indexOf("permission", general.model.holdWhileAwaitingPermission)
                onChosen: value => general.model.holdWhileAwaitingPermission = value
            }
        }

        EditionView {
            objectName: "editionSettingsSections"
            Layout.fillWidth: true
            model: general.model
            slot: "settingsSections"
        }
    }
}
