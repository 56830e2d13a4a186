import QtQuick
import QtQuick.Layouts

// The direct edition's sections of the General settings, in their order.
ColumnLayout {
    id: sections

    // The LidClosedPresenter of the edition's lid-closed mode.
    required property QtObject lidClosed

    spacing: 16

    LidClosedSection {
        objectName: "lidClosedSection"
        Layout.fillWidth: true
        presenter: sections.lidClosed
    }
}
