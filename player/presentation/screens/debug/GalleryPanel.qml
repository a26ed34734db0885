import QtQuick

// A dark panel that a settings view sits on in the gallery.
Rectangle {
    default property alias content: box.data
    width: 300
    height: box.childrenRect.height + 24
    radius: 14
    color: "#e6151515"
    Item { id: box; x: 12; y: 12; width: parent.width - 24; height: childrenRect.height }
}
