// Sliders: a 4.5-pixel track in the accent colour over the highest surface,
// a round accent thumb of radius 7 with a soft accent halo while pressed.
import QtQuick
import QtQuick.Templates as T
import Tavro.Theme

T.Slider {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitHandleWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitHandleHeight + topPadding + bottomPadding)
    padding: 6
    opacity: enabled ? 1 : 0.38

    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 14
        implicitHeight: 14
        radius: 7
        color: Theme.palette.primary

        Rectangle {
            anchors.centerIn: parent
            width: 40
            height: 40
            radius: 20
            color: Theme.palette.primary
            opacity: control.pressed || control.visualFocus ? 0.2 : control.hovered ? 0.1 : 0
            z: -1
        }
    }

    background: Item {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 200
        implicitHeight: 4.5
        width: control.availableWidth
        height: implicitHeight

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Theme.palette.surfaceHighest
        }
        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: height / 2
            color: Theme.palette.primary
        }
    }
}
