import QtQuick
import QtQuick.Templates as T
import Tavro.Theme

T.ToolTip {
    id: control

    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 4
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: 6
    horizontalPadding: 10
    verticalPadding: 6
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    contentItem: Text {
        text: control.text
        font.family: Theme.text.bodySmall.font.family
        font.pixelSize: 12
        wrapMode: Text.Wrap
        color: Theme.palette.textPrimary
    }

    background: Rectangle {
        radius: Theme.liquid ? 16 : 8
        color: Theme.liquid ? Theme.palette.surface : Theme.palette.surfaceHigh
        border.width: Theme.liquid ? 0 : 1
        border.color: Theme.roles.hairline
    }
}
