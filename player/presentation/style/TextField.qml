// Text fields: filled, outlined with radius 10; the focused border is the
// accent colour. A disabled field (values kept while a form is connected)
// loses its fill, not its text: what was entered still reads as entered,
// and a placeholder keeps its lighter colour.
import QtQuick
import QtQuick.Templates as T
import Tavro.Theme

T.TextField {
    id: control

    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    leftPadding: 16
    rightPadding: 16
    topPadding: 12
    bottomPadding: 12

    color: Theme.palette.textPrimary
    selectionColor: Theme.palette.primary
    selectedTextColor: Theme.palette.onPrimary
    placeholderTextColor: Theme.palette.textSecondary
    font: Theme.text.bodyLarge.font
    verticalAlignment: TextInput.AlignVCenter

    Text {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        textFormat: Text.PlainText
        font: control.font
        color: control.placeholderTextColor
        opacity: control.enabled ? 1 : 0.6
        verticalAlignment: control.verticalAlignment
        visible: !control.length && !control.preeditText
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 48
        radius: 10
        color: !control.enabled ? "transparent" : Theme.liquid ? Theme.palette.surfaceHighest : Theme.palette.surfaceLow
        border.width: control.activeFocus ? (Theme.liquid ? 2 : 1.5) : 1
        border.color: control.activeFocus ? Theme.palette.primary
                    : (Theme.liquid ? Theme.palette.border : Theme.roles.hairline)
    }
}
