import QtQuick
import QtQuick.Shapes
import QtQuick.Templates as T
import Tavro.Theme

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

        Shape {
            id: ring
            anchors.fill: parent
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
            // Every stepped ring turns on the same beat, the wall clock's:
            // two rings on screen draw the window once a step, not twice.
            Timer {
                readonly property int period: Math.round(1000 / Math.max(1, control.steps))
                function toNextBeat() { interval = period - (Date.now() % period) + 1 }
                running: control.running && control.visible && control.steps > 0
                onRunningChanged: if (running) toNextBeat()
                onTriggered: {
                    ring.rotation = (Math.floor(Date.now() / period) % control.steps) * 360 / control.steps
                    toNextBeat()
                    start()
                }
            }
        }
    }
}
