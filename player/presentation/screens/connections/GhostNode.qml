import QtQuick
import Tavro.Connections
import Tavro.Theme

// The placeholder node: a plus over a dashed outline, round for a device,
// a rounded square for a server.
Item {
    id: ghost
    property bool forDevice: false
    property real size: forDevice ? 40 : 44
    width: size
    height: size
    readonly property color tertiary: Theme.palette.textTertiary

    DashedOutline {
        anchors.fill: parent
        circle: ghost.forDevice
        color: Qt.rgba(ghost.tertiary.r, ghost.tertiary.g, ghost.tertiary.b, 0.8)
    }
    HubIcon {
        anchors.centerIn: parent
        name: "plus"
        size: 18
        color: ghost.tertiary
    }
}
