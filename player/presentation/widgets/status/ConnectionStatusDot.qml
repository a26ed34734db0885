import QtQuick
import QtQuick.Controls
import Tavro.Theme
import Tavro.Status

// A 10-pixel dot in the colour of how the source of `location` is reached,
// with a soft glow and the description as its tooltip. While the peer link
// reconnects it breathes between 40 % and full opacity. `status` is the
// live state of the location's source unless a view gives its own (an object
// with color, tooltip and pulsing).
Item {
    id: dot

    property string location: "/"
    property var status: live
    readonly property color color: status.color
    readonly property string tooltip: status.tooltip
    readonly property bool pulsing: status.pulsing
    property real pulse: 1

    objectName: "connection-status-dot"
    implicitWidth: 10
    implicitHeight: 10

    ConnectionStatusModel { id: live; location: dot.location }

    function tinted(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    SequentialAnimation on pulse {
        id: breathing
        running: dot.pulsing && dot.visible
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 1200 }
        NumberAnimation { from: 1; to: 0; duration: 1200 }
        onRunningChanged: if (!running) dot.pulse = 1
    }

    Item {
        objectName: "connection-status-dot-body"
        anchors.fill: parent
        opacity: dot.pulsing ? 0.4 + 0.6 * dot.pulse : 1

        // The glow: the colour at 40 %, spread by a pixel and blurred by four.
        Repeater {
            model: 4
            Rectangle {
                required property int index
                anchors.centerIn: parent
                width: dot.width + 2 + 2 * (index + 1)
                height: width
                radius: width / 2
                color: dot.tinted(dot.color, 0.4 / 4)
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: dot.color
            border.width: 1.5
            border.color: Theme.palette.surface
        }
    }

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && dot.tooltip.length > 0
    ToolTip.text: dot.tooltip
}
