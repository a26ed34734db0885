import QtQuick
import QtQuick.Controls
import Tavro.Browse
import Tavro.Core
import Tavro.Foundation
import Tavro.Theme

// The continue-watching listing of one source: posters that play on a tap
// and open the item's context menu on a secondary click or a long press.
Item {
    id: screen

    property string sourceId
    property string listing
    property NavRoute route
    property SourceContinueWatchingViewModel model: SourceContinueWatchingViewModel { sourceId: screen.sourceId }

    objectName: "source-continue-watching-screen"

    Connections {
        target: screen.model
        function onPushRequested(location) {
            const router = InheritedScope.inherited.router
            if (router) router.push(location)
        }
        function onToastRequested(message) { screen.Toaster.show(message, "error") }
    }

    Rectangle { anchors.fill: parent; color: Theme.palette.background }

    BrowseTopBar {
        id: topBar
        z: 2
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: l10n.messages.nextUpContinueWatching
        icon: "play"
    }

    Item {
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: parent.bottom }

        BusyIndicator {
            objectName: "continue-watching-loading"
            anchors.centerIn: parent
            running: screen.model.state === "loading"
            visible: running
        }

        BrowseEmptyState {
            anchors.centerIn: parent
            visible: screen.model.state === "empty"
            // Nothing more to say: the library itself may be full.
            message: l10n.messages.continueWatchingEmptyTitle
            hint: ""
        }

        SourceErrorView {
            anchors.centerIn: parent
            visible: screen.model.state === "error"
            text: screen.model.errorText
            onRetry: screen.model.retry()
        }

        BrowseGrid {
            objectName: "continue-watching-grid"
            anchors.fill: parent
            visible: screen.model.state === "items"
            model: screen.model.posters
            onOpened: (index) => screen.model.play(index)
            onPlayRequested: (index) => screen.model.play(index)
            onMenuRequested: (index, anchor) => {
                menu.index = index
                menu.openBelow(anchor, screen.model.menuEntries(index))
            }
        }
    }

    MediaContextMenu {
        id: menu
        property int index: -1
        onChosen: (action) => screen.model.choose(menu.index, action)
    }
}
