// The stock switch: a white thumb on an accent track in the frosted look; in
// the liquid look an accent thumb on a half-accent track.
import QtQuick
import QtQuick.Templates as T
import Tavro.Theme

T.Switch {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    spacing: 12
    opacity: enabled ? 1 : 0.38

    indicator: Rectangle {
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 44
        implicitHeight: 24
        radius: 12
        color: control.checked ? (Theme.liquid ? Qt.alpha(Theme.palette.primary, 0.5) : Theme.palette.primary)
                               : (Theme.liquid ? Theme.palette.surfaceHighest : Theme.palette.border)
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.palette.primary

        Rectangle {
            x: control.checked ? parent.width - width - 3 : 3
            y: 3
            width: 18
            height: 18
            radius: 9
            color: Theme.liquid ? (control.checked ? Theme.palette.primary : Theme.palette.textTertiary) : "#ffffff"
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        textFormat: Text.PlainText
        font: Theme.text.bodyMedium.font
        color: Theme.palette.textPrimary
        verticalAlignment: Text.AlignVCenter
    }
}
