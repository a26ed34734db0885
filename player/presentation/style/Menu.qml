// Popup menus: the raised surface with a hairline border (frosted) or the
// plain surface with a larger radius (liquid).
import QtQuick
import QtQuick.Templates as T
import Tavro.Theme

T.Menu {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: 0
    verticalPadding: 6

    delegate: MenuItem {}

    contentItem: ListView {
        id: entries
        implicitHeight: contentHeight
        // As wide as the widest entry, so that no entry is cut short.
        implicitWidth: {
            let widest = 0
            for (let i = 0; i < count; ++i) {
                const entry = control.itemAt(i)
                if (entry) widest = Math.max(widest, entry.implicitWidth)
            }
            return widest
        }
        model: control.contentModel
        // No highlight of the list's own moves (the entries draw theirs): an
        // unseen one easing to the first entry's size kept the window
        // drawing for a moment whenever a menu was made, open or not.
        highlightFollowsCurrentItem: false
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height : false
        clip: true
        // The menu moves among its entries by the arrow keys and gives the
        // current one focus itself; the list only keeps that entry in view.
        // (A current index of the list's own, bound to the menu's, handed
        // focus back to the menu while it set it: a binding loop.)
        Connections {
            target: control
            function onCurrentIndexChanged() {
                if (control.currentIndex >= 0) entries.positionViewAtIndex(control.currentIndex, ListView.Contain)
            }
        }
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        radius: Theme.liquid ? 16 : Theme.roles.cardRadius
        color: Theme.liquid ? Theme.palette.surface : Theme.palette.surfaceHigh
        border.width: Theme.liquid ? 0 : 1
        border.color: Theme.roles.hairline
    }

    T.Overlay.modal: Rectangle { color: "transparent" }
}
