import QtQuick
import QtQuick.Window
import Tavro.Core
import Tavro.Foundation

// The room a page keeps free at its end for the bottom dock and the cast bar
// (the bar's reported height and a gap while it shows): the last item of a
// page's column, or the footer of its list or grid.
Item {
    readonly property var dock: InheritedScope.inherited.dockExtents
    width: 1
    height: Breakpoints.dockBottom(Window.width, 0, dock && dock.castBarHeight ? dock.castBarHeight : 0)
}
