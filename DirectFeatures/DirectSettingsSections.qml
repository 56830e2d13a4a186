import QtQuick
import QtQuick.Layouts

// The direct edition's sections of the General settings, in their order.
ColumnLayout {
    id: sections

    // The LidClosedPresenter of the edition's lid-closed mode.
    required property var lidClosed
    // The UpdaterState of the update section.
    required property var updaterState

    spacing: 16

    LidClosedSection {
        Layout.fillWidth: true
        presenter: sections.lidClosed
    }

    // The update views are their own module, loaded by address as the edition loads views.
    Loader {
        objectName: "updateSection"
        Layout.fillWidth: true
        Component.onCompleted: setSource("qrc:/qt/qml/Stayvant/DirectUpdates/UpdateSettingsSection.qml",
                                         {updaterState: sections.updaterState})
    }
}
