import QtQuick
import Tavro.Theme

// This device in the middle of the diagram and on the hub's first card.
Item {
    id: node
    property string icon
    property real size: 64
    width: size
    height: size

    Rectangle {
        anchors.centerIn: parent
        width: node.size + 12
        height: width
        radius: width / 2
        color: Qt.rgba(Theme.palette.primary.r, Theme.palette.primary.g, Theme.palette.primary.b, 0.1)
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.palette.surfaceHigh
        border.width: 2
        border.color: Theme.palette.primary
    }
    HubIcon {
        anchors.centerIn: parent
        name: node.icon
        size: node.size * 28 / 64
        color: Theme.palette.textPrimary
    }
}
