// Grows a glass overlay (a sheet, a popover) out of the control that opened
// it. `progress` is the overlay's own opening animation (0 closed, 1 open);
// the content fades with it on an ease-out cubic curve (ease-in cubic while
// `closing`) and, unless motion is reduced, scales from 90 % about
// `alignment`: the opener's centre on each axis of the window, -1..1
// (GlassMath.emergenceAlignment).
import QtQuick
import Vitreon

Item {
    id: root

    property point alignment: Qt.point(0, 0)
    property real progress: 1
    property bool closing: false
    property bool reducedMotion: Motion.reduced
    default property alias content: holder.data

    readonly property real curved: GlassMath.emergence(progress, closing)

    Item {
        id: holder
        objectName: "glass-emergence"
        anchors.fill: parent
        opacity: root.curved
        transform: Scale {
            origin.x: (root.alignment.x + 1) / 2 * holder.width
            origin.y: (root.alignment.y + 1) / 2 * holder.height
            xScale: root.reducedMotion ? 1 : 0.9 + 0.1 * root.curved
            yScale: xScale
        }
    }
}
