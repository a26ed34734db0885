import QtQuick
import QtQuick.Controls
import Tavro.Browse
import Tavro.Core
import Tavro.Foundation
import Tavro.Theme
import Tavro.Toast
import Vitreon
import "qrc:/tavro/video_controls"

// A merged listing of All servers (continue watching, recently added or
// favourites): the unavailable-servers banner, the sign-in row, kind chips
// for recently added, and the posters of every server in the view.
Item {
    id: screen

    property string listing
    property var kind
    property string scope
    property NavRoute route
    property AllServersListingViewModel model: AllServersListingViewModel {
        listing: screen.listing
        kind: screen.kind ? screen.kind : ""
    }

    objectName: "all-listing-screen"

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
        title: screen.model.title
        icon: "play"
        below: screen.listing === "recentlyAdded" ? kindChips : null
    }

    Component {
        id: kindChips
        FocusMemoryRegion {
            objectName: "all-listing-kind-row"
            implicitWidth: kindRow.implicitWidth
            implicitHeight: kindRow.implicitHeight
        Row {
            id: kindRow
            anchors.fill: parent
            spacing: 8
            Repeater {
                model: [{ id: "all", value: "", label: l10n.messages.commonAll },
                        { id: "movies", value: "movies", label: l10n.messages.navMovies },
                        { id: "shows", value: "shows", label: l10n.messages.navShows }]
                delegate: GlassChip {
                    required property var modelData
                    required property int index
                    FocusMemoryItem.key: modelData.id
                    FocusMemoryItem.index: index
                    anchors.verticalCenter: parent.verticalCenter
                    objectName: "all-listing-kind-" + modelData.id
                    label: modelData.label
                    selected: screen.model.kind === modelData.value
                    onSelectedToggled: screen.model.kind = modelData.value
                }
            }
        }
        }
    }

    AllServersBanner {
        id: banners
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; leftMargin: 20; rightMargin: 20 }
        unavailableText: screen.model.bannerText
        signInText: screen.model.signInText
        onRetry: screen.model.retry()
        onDismiss: screen.model.dismissBanner()
        onManageServers: screen.model.manageServers()
    }

    Item {
        anchors { left: parent.left; right: parent.right; top: banners.bottom; topMargin: banners.height > 0 ? 8 : 0; bottom: parent.bottom }

        BusyIndicator {
            objectName: "all-listing-loading"
            anchors.centerIn: parent
            running: screen.model.state === "loading"
            visible: running
        }
        SourceErrorView {
            anchors.centerIn: parent
            visible: screen.model.state === "error"
            text: screen.model.errorText
            onRetry: screen.model.retry()
        }
        BrowseEmptyState {
            objectName: "all-listing-empty"
            anchors.centerIn: parent
            visible: screen.model.state === "empty"
            message: l10n.messages.allServersNothingHere
            hint: ""
            icon: "play"
        }
        BrowseGrid {
            objectName: "all-listing-grid"
            anchors.fill: parent
            visible: screen.model.state === "items"
            model: screen.model.posters
            onOpened: (index) => screen.model.activate(index)
            onPlayRequested: (index) => screen.model.activate(index)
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
