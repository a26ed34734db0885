import QtQuick
import Tavro.Shell

// The host draws the sidebar: this view publishes the model, the selection
// and the visibility after each frame it is built in, and holds the invisible
// anchor the source picker opens from.
Item {
    id: host
    property string location: "/"
    property bool shown: true
    signal navigate(string location)
    signal newFilter()
    signal editSidebar()

    NativeNavModel {
        id: nav
        kind: "sidebar"
        location: host.location
        visible: host.shown
        onLocationChanged: publishLater.restart()
        onContentChanged: publishLater.restart()
        onNavigate: loc => host.navigate(loc)
        onSourceHeaderChosen: anchorSwitcher.open()
        onNewFilterChosen: host.newFilter()
        onEditSidebarChosen: host.editSidebar()
    }
    Timer { id: publishLater; interval: 0; onTriggered: nav.publish() }
    Component.onCompleted: publishLater.restart()
    Component.onDestruction: nav.hideHostChrome()

    Item {
        objectName: "native-sidebar-anchor"
        x: nav.leadingInset
        y: 8
        width: 48; height: 48
        SourceSwitcher {
            id: anchorSwitcher
            visible: false
            anchors.fill: parent
            location: host.location
            onNavigate: loc => host.navigate(loc)
            onSwitchSource: loc => host.navigate(loc)
        }
    }
}
