// Stock dialogs: the surface colour with radius 18; behind them the scrim in
// the frosted look.
import QtQuick
import QtQuick.Templates as T
import Tavro.Theme

T.Dialog {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth, implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
    padding: 24

    background: Rectangle {
        radius: 18
        color: Theme.palette.surface
    }

    header: Text {
        text: control.title
        textFormat: Text.PlainText
        visible: control.title
        font: Theme.text.headlineSmall.font
        color: Theme.palette.textPrimary
        elide: Text.ElideRight
        padding: 24
        bottomPadding: 0
    }

    T.Overlay.modal: Rectangle { color: Theme.liquid ? "#80000000" : Theme.roles.scrim }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
