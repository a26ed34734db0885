import QtQuick
import QtQuick.Window
import Tavro.Core
import Tavro.Foundation

// The room a page keeps free at its end for the bottom dock and the cast bar
// (the bar's reported height and a gap while it shows): the last item of a
// page's column, or the footer of its list or grid.
//
// When the room grows (the bar appears, or grows back from its lost pill)
// while the page shows its end, the page stays at its end, so the last row
// moves up clear of the bar instead of sitting under it until a scroll.
Item {
    id: gap
    readonly property var dock: InheritedScope.inherited.dockExtents
    width: 1
    height: Breakpoints.dockBottom(Window.width, 0, dock && dock.castBarHeight ? dock.castBarHeight : 0)

    property real heldHeight: -1

    // The vertical view this gap ends: the Flickable it lies in, or the list
    // or grid it is the footer of.
    function scrollView() {
        for (let p = parent; p; p = p.parent) {
            if (p.contentY !== undefined && p.contentHeight !== undefined && p.originY !== undefined
                    && p.flicking !== undefined)
                return p
        }
        return null
    }

    function keepTheEnd(grown) {
        const view = scrollView()
        if (!view || view.dragging || view.flicking) return
        const end = view.originY + view.contentHeight - view.height
        if (end <= view.originY) return
        // Within the growth of the end: the page showed its end before.
        if (view.contentY < end - grown - 2) return
        view.contentY = end
    }

    onHeightChanged: {
        const grown = height - heldHeight
        const first = heldHeight < 0
        heldHeight = height
        // After the view's content height has taken the new room.
        if (!first && grown > 0) Qt.callLater(keepTheEnd, grown)
    }
    Component.onCompleted: heldHeight = height
}
