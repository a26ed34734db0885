import QtQuick
import QtQuick.Shapes
import QtQuick.Templates as T
import Tavro.Theme
import TavroStyle as Style

T.BusyIndicator {
    id: control

    // 0: the ring turns smoothly. Otherwise it turns in this many steps a
    // second: the window is drawn again for each step, not at every frame,
    // which an indicator that stays up for minutes over a full page needs.
    property int steps: 0

    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

    contentItem: Item {
        implicitWidth: 32
        implicitHeight: 32
        visible: control.running

        // Stepped: every ring turns on the one beat, and a step changes no
        // node of the scene (see stepped_ring.h).
        Style.SteppedRing {
            objectName: "busy-stepped-ring"
            anchors.fill: parent
            visible: control.steps > 0
            steps: control.steps
            color: Theme.palette.primary
        }

        Shape {
            id: ring
            anchors.fill: parent
            visible: control.steps <= 0
            // Smooth edges from a layer drawn at twice the size and filtered
            // down: a multisampled one held the software rasterizer's first
            // frame (the splash shows this ring) about 100 ms longer.
            layer.enabled: true
            layer.smooth: true
            layer.textureSize: Qt.size(width * 2 * Screen.devicePixelRatio, height * 2 * Screen.devicePixelRatio)
            ShapePath {
                strokeColor: Theme.palette.primary
                strokeWidth: Math.max(2, ring.width / 12)
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc {
                    centerX: ring.width / 2
                    centerY: ring.height / 2
                    radiusX: ring.width / 2 - 2
                    radiusY: ring.height / 2 - 2
                    startAngle: 0
                    sweepAngle: 270
                }
            }
            RotationAnimation on rotation {
                running: control.running && control.visible && control.steps <= 0
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
            }
        }
    }
}
