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

    // Held while the ring shows, so the beat runs only while some ring steps.
    property int heldSteps: 0
    function holdBeat() {
        const wanted = running && visible && steps > 0 ? steps : 0
        if (wanted === heldSteps) return
        if (heldSteps > 0) Style.StepBeat.release(heldSteps)
        if (wanted > 0) Style.StepBeat.hold(wanted)
        heldSteps = wanted
    }
    onRunningChanged: holdBeat()
    onVisibleChanged: holdBeat()
    onStepsChanged: holdBeat()
    Component.onCompleted: holdBeat()
    Component.onDestruction: if (heldSteps > 0) Style.StepBeat.release(heldSteps)

    contentItem: Item {
        implicitWidth: 32
        implicitHeight: 32
        visible: control.running

        // Every stepped ring turns on the one beat: two rings on screen draw
        // the window once a step, not twice.
        Item {
            anchors.fill: parent
            rotation: control.heldSteps > 0
                ? (Math.floor(Style.StepBeat.now / Math.round(1000 / control.heldSteps)) % control.heldSteps) * 360 / control.heldSteps
                : 0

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
            }
        }
    }
}
