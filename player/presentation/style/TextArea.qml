// Text areas: the text fields' look (filled, outlined with radius 10, the
// accent border when focused, the placeholder in the lighter colour while
// empty) for text of more than one line.
import QtQuick
import QtQuick.Templates as T
import Tavro.Theme

T.TextArea {
    id: control

    implicitWidth: Math.max(contentWidth + leftPadding + rightPadding, implicitBackgroundWidth + leftInset + rightInset)
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding,
                             implicitBackgroundHeight + topInset + bottomInset,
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
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        visible: !control.length && !control.preeditText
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
