import QtQuick
import QtQuick.Controls
import Tavro.Cast
import "qrc:/tavro/video_controls"
import Vitreon

// The cast icon with the casting state as colour and tooltip; opens the
// device picker. Nothing without a receiver family.
Item {
    id: root
    property real size: 44
    // Fixed visuals instead of the live connection (the gallery): colour,
    // active, connecting, tooltip.
    property var preview: null
    readonly property var visuals: preview ? preview : button
    objectName: "cast-button"
    visible: preview !== null || button.shown
    implicitWidth: visible ? size : 0
    implicitHeight: size

    CastButtonModel { id: button }

    readonly property string tooltip: visuals.tooltip
    function pickDevice() { button.pick(root) }

    readonly property color colour: visuals.colour === "blue" ? "#2f80ff" : "white"

    GlassIconButton {
        id: face
        anchors.fill: parent
        size: root.size
        glyph: ""
        tooltip: root.tooltip
        onPressed: root.pickDevice()
    }
    Glyph {
        anchors.centerIn: parent
        width: root.visuals.connecting ? 14 : 22; height: width
        name: root.visuals.active ? "cast-connected" : "cast"
        color: root.colour
    }
    // A device plays whose prompt was waved away.
    Rectangle {
        objectName: "cast-button-ambient-dot"
        visible: !!root.visuals.ambientDot
        anchors { top: parent.top; right: parent.right; margins: 8 }
        width: 8; height: 8; radius: 4
        color: root.colour
    }
    BusyIndicator {
        objectName: "cast-button-connecting"
        visible: root.visuals.connecting
        running: visible
        // A few frames a second, on the beat the bar's ring shares.
        steps: 4
        anchors.centerIn: parent
        width: 30; height: 30
    }
}
