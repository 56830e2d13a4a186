import QtQuick
import Stayvant.Views

// What the edition adds in one place of a view (see EditionSlots for the names), made with the
// properties the edition gave; nothing when it adds nothing there.
Loader {
    id: loader

    required property AppModel model
    required property string slot

    readonly property EditionSlots slots: EditionSlots {
        model: loader.model
    }

    Component.onCompleted: {
        const view = slots.view(slot);
        if (view.component)
            setSource(view.component, view.properties);
    }
}
