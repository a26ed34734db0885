// List tiles: 16 x 4 content padding; the frosted look rounds them.
import QtQuick
import QtQuick.Templates as T
import Tavro.Theme
import "activation.js" as Activation

T.ItemDelegate {
    id: control

    Keys.onPressed: (event) => Activation.handleKey(control, event)

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    horizontalPadding: 16
    verticalPadding: 4
    spacing: 12
    icon.width: 24
    icon.height: 24
    icon.color: Theme.palette.textSecondary
    font: Theme.text.bodyLarge.font

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: Theme.palette.textPrimary
        opacity: control.enabled ? 1 : 0.38
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        implicitHeight: 48
        radius: Theme.liquid ? 0 : Theme.roles.controlRadius
        color: control.down ? Theme.roles.pressedOverlay
             : control.highlighted || control.hovered ? Theme.roles.hoverOverlay
             : "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.palette.primary
    }
}
