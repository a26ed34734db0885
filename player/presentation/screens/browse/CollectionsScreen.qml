import QtQuick
import QtQuick.Controls
import Tavro.Browse
import Tavro.Core
import Tavro.Foundation
import Tavro.Theme
import Vitreon

// The collections of one source, or of every server in All servers (each
// card naming its server, under the banner of servers that did not answer),
// as a grid of collection cards (2 to 6 columns by width); a card opens its
// collection.
Item {
    id: screen

    property string sourceId
    property NavRoute route
    readonly property bool allServers: route ? route.name === "all_servers_collections" : sourceId.length === 0
    property CollectionsViewModel model: CollectionsViewModel {
        sourceId: screen.sourceId
        scope: screen.allServers ? "all" : "one"
    }

    objectName: "source-collections-screen"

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
        title: l10n.messages.navCollections
        icon: "bookmark"

        GlassIconButton {
            objectName: "source-search"
            visible: !topBar.railShown && !screen.allServers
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
        freshness: screen.allServers ? null : screen.model.freshness
    }

    AllServersBanner {
        id: banner
        anchors { left: parent.left; right: parent.right; top: freshness.bottom; leftMargin: 20; rightMargin: 20; topMargin: visible ? 8 : 0 }
        unavailableText: screen.model.bannerText
        signInText: screen.model.signInText
        onRetry: screen.model.retry()
        onDismiss: screen.model.dismissBanner()
        onManageServers: screen.model.manageServers()
    }

    Item {
        anchors { left: parent.left; right: parent.right; top: banner.bottom; bottom: parent.bottom }

        BusyIndicator {
            objectName: "collections-loading"
            anchors.centerIn: parent
            running: screen.model.state === "loading"
            visible: running
        }

        BrowseEmptyState {
            objectName: screen.allServers ? "all-collections-empty" : "collections-empty"
            anchors.centerIn: parent
            visible: screen.model.state === "empty"
            message: screen.allServers ? l10n.messages.allServersNothingHere : l10n.messages.collectionsEmptyTitle
            hint: screen.allServers ? "" : l10n.messages.collectionsEmptySubtitle
            icon: "bookmark"
        }

        SourceErrorView {
            anchors.centerIn: parent
            visible: screen.model.state === "error"
            title: screen.allServers ? "" : l10n.messages.collectionsLoadFailed
            text: screen.model.errorText
            onRetry: screen.model.retry()
        }

        CollectionsGrid {
            objectName: "collections-grid"
            anchors.fill: parent
            visible: screen.model.state === "items"
            collections: screen.model.collections
            onPulled: screen.model.refresh()
            onOpened: (index) => screen.model.open(index)
        }
    }
}
