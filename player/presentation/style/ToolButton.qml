// The icon button of bars: as RoundButton, square with the control radius.
import QtQuick
import QtQuick.Templates as T
import Tavro.Theme
import "activation.js" as Activation

T.ToolButton {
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
    font.pixelSize: 14

    contentItem: Item {
        implicitWidth: control.icon.source.toString() !== "" ? control.icon.width : label.implicitWidth
        implicitHeight: Math.max(control.icon.height, label.implicitHeight)
        Image {
            anchors.centerIn: parent
            source: control.icon.source
            sourceSize: Qt.size(control.icon.width, control.icon.height)
        }
        Text {
            id: label
            anchors.centerIn: parent
            visible: control.icon.source.toString() === ""
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: Theme.palette.textPrimary
        }
    }

    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        radius: Theme.roles.controlRadius
        color: control.pressed ? Theme.roles.pressedOverlay
             : control.hovered ? Theme.roles.hoverOverlay
             : "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.palette.primary
    }
}
