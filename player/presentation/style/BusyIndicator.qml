import QtQuick
import QtQuick.Shapes
import QtQuick.Templates as T
import Tavro.Theme

T.BusyIndicator {
    id: control

    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

    contentItem: Item {
        implicitWidth: 32
        implicitHeight: 32
        visible: control.running

        Shape {
            id: ring
            anchors.fill: parent
            layer.enabled: true
            layer.samples: 4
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
                running: control.running && control.visible
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
            }
        }
    }
}
