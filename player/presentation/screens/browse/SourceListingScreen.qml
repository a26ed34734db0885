import QtQuick
import QtQuick.Controls
import Tavro.Browse
import Tavro.Core
import Tavro.Foundation
import Tavro.Theme
import Vitreon

// A full-page listing of one source (favourites, unwatched or recently
// added): a poster grid under the freshness header, a pull at the top
// refreshes, the next page comes as the grid nears its end.
Item {
    id: screen

    property string sourceId
    property NavRoute route
    // The listing by the route that opened the page.
    property string listing: {
        const name = route ? route.name : ""
        if (name === "source_unwatched") return "unwatched"
        if (name === "source_recently_added") return "recentlyAdded"
        return "favorites"
    }
    property SourceListingViewModel model: SourceListingViewModel {
        sourceId: screen.sourceId
        listing: screen.listing
    }

    objectName: "source-listing-screen"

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

        // Beside the side rail, search has its own entry there.
        GlassIconButton {
            objectName: "source-search"
            visible: !topBar.railShown
            glyph: "\u2315"
            tooltip: l10n.messages.navSearch
            size: 40
            onPressed: screen.model.openSearch()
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
            objectName: "source-listing-loading"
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
            objectName: "source-listing-grid"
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
