// Cards: the surface colour; frosted with radius 14 and a hairline border,
// liquid with radius 18 and none.
import QtQuick
import QtQuick.Templates as T
import Tavro.Theme

T.Frame {
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 16

    background: Rectangle {
        radius: Theme.liquid ? 18 : Theme.roles.cardRadius
        color: Theme.palette.surface
        border.width: Theme.liquid ? 0 : 1
        border.color: Theme.roles.hairline
    }
}
