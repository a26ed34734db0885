import QtQuick
import QtQuick.Templates as T
import Tavro.Theme

T.ToolTip {
    id: control

    // A control stays hovered while a sheet or dialog it opened lies over
    // it (the modal takes the pointer, so no leave comes), and would keep its
    // tip up through it and after it: the tip goes once the keyboard moves
    // away from its control.
    Connections {
        target: control.parent ? control.parent.Window.window : null
        enabled: control.visible
        function onActiveFocusItemChanged() {
            for (let p = target.activeFocusItem; p; p = p.parent)
                if (p === control.parent) return
            control.close()
        }
    }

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
        textFormat: Text.PlainText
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
