// The icon button: secondary text colour, no ink, a flat overlay on hover and
// press.
import QtQuick
import QtQuick.Templates as T
import Tavro.Theme
import "activation.js" as Activation

T.RoundButton {
    id: control

    Keys.onPressed: (event) => Activation.handleKey(control, event)

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 8
    opacity: enabled ? 1 : 0.38
    icon.width: 24
    icon.height: 24
    icon.color: Theme.palette.textSecondary

    contentItem: Item {
        implicitWidth: control.icon.width
        implicitHeight: control.icon.height
        Image {
            anchors.centerIn: parent
            source: control.icon.source
            sourceSize: Qt.size(control.icon.width, control.icon.height)
        }
        Text {
            anchors.centerIn: parent
            visible: control.icon.source.toString() === ""
            text: control.text
            textFormat: Text.PlainText
            font.pixelSize: 16
            color: control.icon.color
        }
    }

    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        radius: control.radius < 0 ? height / 2 : control.radius
        color: control.pressed ? Theme.roles.pressedOverlay
             : control.hovered ? Theme.roles.hoverOverlay
             : "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.palette.primary
    }
}
