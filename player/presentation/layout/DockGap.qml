import QtQuick
import QtQuick.Window
import Tavro.Core
import Tavro.Foundation

// The room a page keeps free at its end for the bottom dock and the cast bar.
Item {
    readonly property var dock: InheritedScope.inherited.dockExtents
    width: 1
    height: Breakpoints.dockBottom(Window.width, 0, dock && dock.castBarHeight ? dock.castBarHeight : 0)
}
