import QtQuick
import QtQuick.Templates as T
import Tavro.Theme

T.MenuItem {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 12
    horizontalPadding: 16
    spacing: 12
    icon.width: 18
    icon.height: 18
    icon.color: Theme.palette.textSecondary
    font.family: "Inter"
    font.pixelSize: 14
    font.weight: Font.Medium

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
        implicitWidth: 200
        implicitHeight: 40
        color: control.down ? Theme.roles.pressedOverlay
             : control.highlighted || control.hovered ? Theme.roles.hoverOverlay
             : "transparent"
    }
}
