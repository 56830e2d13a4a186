// A window that reports the input it gets: clicks on its left half (window-local place) and the
// text typed into the field on its right.
import QtQuick
import QtQuick.Controls

Window {
    width: 400
    height: 300
    visible: true
    title: "Input probe"

    Rectangle {
        id: pad
        width: parent.width / 2
        height: parent.height
        color: "steelblue"
        MouseArea {
            anchors.fill: parent
            onClicked: (mouse) => console.log("clicked at", mouse.x, mouse.y)
        }
    }
    TextField {
        x: parent.width / 2 + 10
        y: 10
        width: parent.width / 2 - 20
        placeholderText: "type here"
        onTextChanged: console.log("text:", text)
    }
}
