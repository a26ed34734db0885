import QtQuick
import QtQuick.Window
import Tavro.Core
import Tavro.Foundation

// The room a page keeps free at its end for the bottom dock and the cast bar
// (the bar's reported height and a gap while it shows): the last item of a
// page's column, or the footer of its list or grid.
//
// A view keeps its place when its content grows, so a page that showed its
// end when the room grew (the bar appeared, or grew back from its lost
// pill) would have its last row under the bar until a scroll. The view is
// moved by the growth as the room takes it, in the same frame. The room is
// set here rather than bound, so the view is measured with the old room.
Item {
    id: gap
    readonly property var dock: InheritedScope.inherited.dockExtents
    readonly property real room: Breakpoints.dockBottom(Window.width, 0, dock && dock.castBarHeight ? dock.castBarHeight : 0)
    width: 1
    height: 0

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

    function take(next) {
        const before = height
        const view = next > before ? scrollView() : null
        // How far the content (with the old room) reaches below the view:
        // none at its end, below none when it is shorter than the view.
        const below = view ? view.originY + view.contentHeight - view.height - view.contentY : 0
        height = next
        if (!view || view.dragging || view.flicking || below > 1) return
        const over = below + next - before
        if (over > 0) view.contentY += over
    }

    onRoomChanged: take(room)
    Component.onCompleted: height = room
}
