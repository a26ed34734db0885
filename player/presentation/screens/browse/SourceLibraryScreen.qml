import QtQuick
import QtQuick.Controls
import Tavro.Browse
import Tavro.Core
import Tavro.Foundation
import Tavro.Theme
import Vitreon

// One library of one source: a paged poster grid (or a list) under a bar with
// the sort and filter chips, the direction and view toggles. Pages are asked
// for as the view nears its end.
Item {
    id: screen

    property string sourceId
    property string libraryId
    property NavRoute route
    // A saved filter's page: its own icon and one more action in the bar.
    property string titleIcon: ""
    property Component extraAction: null
    property SourceLibraryViewModel model: SourceLibraryViewModel {
        sourceId: screen.sourceId
        libraryId: screen.libraryId
    }

    objectName: "source-library-screen"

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
        icon: screen.titleIcon.length > 0 ? screen.titleIcon : screen.model.showsLibrary ? "fit" : "play"
        below: (screen.model.sortChips.length + screen.model.filterChips.length) > 0 ? chipRow : null

        FilesRescanButton {
            sourceId: screen.sourceId
            anchors.verticalCenter: parent.verticalCenter
        }
        // Beside the side rail, search has its own entry there.
        GlassIconButton {
            objectName: "source-search"
            visible: !topBar.railShown
            glyph: "\u2315"
            tooltip: l10n.messages.navSearch
            size: 40
            onPressed: screen.model.openSearch()
        }
        GlassIconButton {
            objectName: "source-sort-direction"
            visible: screen.model.hasSortOption
            glyph: screen.model.descending ? "\u2193" : "\u2191"
            tooltip: screen.model.descending ? l10n.messages.sourcesLibrarySortDescending
                                             : l10n.messages.sourcesLibrarySortAscending
            size: 40
            onPressed: screen.model.toggleDirection()
        }
        GlassIconButton {
            objectName: "source-view-toggle"
            glyph: screen.model.listMode ? "\u25a6" : "\u2630"
            tooltip: l10n.messages.sourcesLibraryToggleView
            size: 40
            onPressed: screen.model.toggleView()
        }
        Loader { sourceComponent: screen.extraAction; active: screen.extraAction !== null }
        GlassIconButton {
            id: libraryMenu
            objectName: "source-library-menu"
            visible: screen.model.saveFilterOffered
            glyph: "\u22ee"
            tooltip: l10n.messages.commonMenu
            size: 40
            onPressed: saveMenu.popup(libraryMenu, 0, libraryMenu.height)
            Menu {
                id: saveMenu
                MenuItem {
                    objectName: "save_filter"
                    text: l10n.messages.sourcesLibrarySaveFilter
                    onTriggered: filterEditor.openCopy(libraryMenu, screen.model.saveFilterJson)
                }
            }
        }
    }

    FilterEditorSheet { id: filterEditor }

    Component {
        id: chipRow
        Flickable {
            contentWidth: chips.width
            flickableDirection: Flickable.HorizontalFlick
            clip: true
            FocusMemoryRegion {
                objectName: "source-chip-row"
                width: chips.width
                height: chips.height
                anchors.verticalCenter: parent.verticalCenter
            Row {
                id: chips
                spacing: 8
                Repeater {
                    model: screen.model.sortChips
                    delegate: GlassChip {
                        required property var modelData
                        required property int index
                        FocusMemoryItem.key: "sort:" + modelData.id
                        FocusMemoryItem.index: index
                        objectName: "source-sort-" + modelData.id
                        label: modelData.label
                        selected: modelData.selected
                        onSelectedToggled: screen.model.chooseSort(modelData.id)
                    }
                }
                Rectangle {
                    visible: screen.model.sortChips.length > 0 && screen.model.filterChips.length > 0
                    width: 1; height: 24
                    color: Theme.palette.divider
                }
                Repeater {
                    model: screen.model.filterChips
                    delegate: GlassChip {
                        required property var modelData
                        required property int index
                        FocusMemoryItem.key: "filter:" + modelData.id
                        FocusMemoryItem.index: screen.model.sortChips.length + index
                        objectName: "source-filter-" + modelData.id
                        label: modelData.label
                        selected: modelData.selected
                        multiple: true
                        onSelectedToggled: screen.model.toggleFilter(modelData.id)
                    }
                }
            }
            }
        }
    }

    // The scan banner of a file source sits between the bar and the content.
    FilesScanBanner {
        id: scanBanner
        anchors { left: parent.left; right: parent.right; top: topBar.bottom }
        sourceId: screen.sourceId
    }

    FreshnessHeader {
        id: freshness
        z: 1
        anchors { left: parent.left; right: parent.right; top: scanBanner.bottom }
        freshness: screen.model.freshness
    }

    Item {
        id: content
        anchors { left: parent.left; right: parent.right; top: freshness.bottom; bottom: parent.bottom }

        BusyIndicator {
            objectName: "source-library-loading"
            anchors.centerIn: parent
            running: screen.model.state === "loading"
            visible: running
        }

        BrowseEmptyState {
            anchors.centerIn: parent
            visible: screen.model.state === "empty"
            message: screen.model.showsLibrary ? l10n.messages.sourcesLibraryEmptyShows
                                               : l10n.messages.sourcesLibraryEmptyMovies
            icon: screen.model.showsLibrary ? "fit" : "play"
        }

        SourceErrorView {
            anchors.centerIn: parent
            visible: screen.model.state === "error"
            text: screen.model.errorText
            unauthorized: screen.model.errorUnauthorized
            onRetry: screen.model.retry()
            onSignIn: screen.model.signInAgain()
        }

        BrowseGrid {
            id: grid
            objectName: "source-library-grid"
            anchors.fill: parent
            visible: screen.model.state === "items" && !screen.model.listMode
            model: screen.model.posters
            complete: !screen.model.hasMore
            onNearEnd: screen.model.loadMore()
            onEndRequested: screen.model.loadToEnd()
            onOpened: (index) => screen.model.open(index)
            onPlayRequested: (index) => screen.model.play(index)
        }

        ListView {
            id: list
            objectName: "source-library-list"
            anchors.fill: parent
            visible: screen.model.state === "items" && screen.model.listMode
            clip: true
            model: visible ? screen.model.posters : null
            topMargin: 8
            footer: DockGap {}
            onContentYChanged: if (visible) screen.model.scrolled(contentY + height, contentHeight)
            delegate: ItemDelegate {
                required property int index
                required property string itemId
                required property string title
                required property string caption
                required property var artwork
                objectName: "source-list-row-" + itemId
                width: ListView.view.width
                height: 84
                onClicked: screen.model.open(index)
                contentItem: Row {
                    spacing: 14
                    PosterFrame { width: 48; height: 72; artwork: parent.parent.artwork; fallbackText: "" }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        Label { text: title; textFormat: Text.PlainText; font: Theme.text.titleMedium.font; color: Theme.palette.textPrimary }
                        Label { text: caption; textFormat: Text.PlainText; visible: text.length > 0; color: Theme.palette.textSecondary }
                    }
                }
            }
        }

        BusyIndicator {
            objectName: "source-library-loading-more"
            anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 16 }
            width: 28; height: 28
            running: screen.model.loadingMore
            visible: running
        }
    }
}
