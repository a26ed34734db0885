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
    objectName: "cast-button"
    visible: button.shown
    implicitWidth: visible ? size : 0
    implicitHeight: size

    CastButtonModel { id: button }

    readonly property string tooltip: button.tooltip
    function pickDevice() { button.pick(root) }

    readonly property color colour: button.colour === "blue" ? "#2f80ff" : "white"

    GlassIconButton {
        id: face
        anchors.fill: parent
        size: root.size
        glyph: ""
        tooltip: button.tooltip
        onPressed: root.pickDevice()
    }
    Glyph {
        anchors.centerIn: parent
        width: button.connecting ? 14 : 22; height: width
        name: button.active ? "cast-connected" : "cast"
        color: root.colour
    }
    BusyIndicator {
        objectName: "cast-button-connecting"
        visible: button.connecting
        running: visible
        anchors.centerIn: parent
        width: 30; height: 30
    }
}
