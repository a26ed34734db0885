import QtQuick
import QtQuick.Controls
import Tavro.Browse
import Tavro.Core
import Tavro.Foundation
import Tavro.Theme
import Vitreon

// The items of one collection as a paged poster grid. Back returns to the
// page below, or to the source's collections when the collection was opened
// directly.
Item {
    id: screen

    property string sourceId
    property string collectionId
    property NavRoute route
    property SourceListingViewModel model: SourceListingViewModel {
        sourceId: screen.sourceId
        listing: "collection"
        collectionId: screen.collectionId
    }

    objectName: "source-collection-screen"

    Connections {
        target: screen.model
        function onPushRequested(location) {
            const router = InheritedScope.inherited.router
            if (router) router.push(location)
        }
    }

    Rectangle { anchors.fill: parent; color: Theme.palette.background }

    BrowseTopBar {
        id: topBar
        z: 2
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: screen.model.title
        icon: screen.model.icon
        alwaysBack: true
        backKey: "collection-detail-back"
        onBackPressed: {
            const router = InheritedScope.inherited.router
            if (!router) return
            if (!topBar.canPop || !router.pop()) router.go(screen.model.backLocation())
        }
        // Once the collection shows items.
        CollectionDownloadButton {
            visible: screen.model.posters.count > 0
            sourceId: screen.sourceId
            collectionId: screen.collectionId
            items: screen.model.posters
            name: screen.model.collectionName
        }
    }

    FreshnessHeader {
        id: freshness
        z: 1
        anchors { left: parent.left; right: parent.right; top: topBar.bottom }
        freshness: screen.model.freshness
    }

    Item {
        anchors { left: parent.left; right: parent.right; top: freshness.bottom; bottom: parent.bottom }

        BusyIndicator {
            objectName: "collection-loading"
            anchors.centerIn: parent
            running: screen.model.state === "loading"
            visible: running
        }

        BrowseEmptyState {
            anchors.centerIn: parent
            visible: screen.model.state === "empty"
            message: screen.model.emptyTitle
            hint: screen.model.emptySubtitle
            icon: screen.model.emptyIcon
        }

        SourceErrorView {
            anchors.centerIn: parent
            visible: screen.model.state === "error"
            title: screen.model.errorTitle
            text: screen.model.errorText
            unauthorized: screen.model.errorUnauthorized
            onRetry: screen.model.retry()
            onSignIn: screen.model.signInAgain()
        }

        BrowseGrid {
            objectName: "collection-grid"
            anchors.fill: parent
            visible: screen.model.state === "items"
            model: screen.model.posters
            complete: !screen.model.hasMore
            onNearEnd: screen.model.loadMore()
            onEndRequested: screen.model.loadToEnd()
            onPulled: screen.model.refresh()
            onOpened: (index) => screen.model.open(index)
            onPlayRequested: (index) => screen.model.play(index)
        }
    }
}
