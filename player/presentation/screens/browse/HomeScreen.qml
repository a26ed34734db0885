import QtQuick
import QtQuick.Controls
import Tavro.Browse
import Tavro.Core
import Tavro.Foundation
import Tavro.Theme
import Tavro.Toast
import Vitreon
import "qrc:/tavro/video_controls"
import "qrc:/tavro/sources"

// The home page of one source ("/s/<id>") or of All servers ("/all"): the
// banner of servers that did not answer, the hero, continue watching, the
// recently added, trending and favourite rows and a preview row per library,
// in that order. A skeleton while the rows load, the error view when no
// source could be read, and a pull at the top refreshes everything.
// Beside the side rail the title bar holds only All servers' own title (the
// one-source page none); without it, the product's lockup (All servers) or
// the server's name, and the search button.
Item {
    id: screen

    property string sourceId
    property string scope
    property NavRoute route
    property HomeViewModel model: HomeViewModel {
        scope: screen.scope === "all" ? "all" : "one"
        sourceId: screen.sourceId
    }
    readonly property real barHeight: topBar.height

    objectName: "home-screen"

    Connections {
        target: screen.model
        function onPushRequested(location) {
            const router = InheritedScope.inherited.router
            if (router) router.push(location)
        }
        function onReplaceRequested(location) {
            const router = InheritedScope.inherited.router
            if (router) router.go(location)
        }
        function onToastRequested(message) { if (screen.Toaster.controller) screen.Toaster.show(message, "error") }
    }

    Rectangle { anchors.fill: parent; color: Theme.palette.background }

    HomeLoadingSkeleton {
        anchors.fill: parent
        visible: screen.model.state === "loading"
        topPadding: screen.barHeight + 16
    }

    SourceErrorView {
        anchors.centerIn: parent
        visible: screen.model.state === "error"
        text: screen.model.errorText
        unauthorized: screen.model.unauthorized
        onRetry: screen.model.refresh()
        onSignIn: screen.model.signInAgain()
    }

    Flickable {
        id: list
        objectName: "home-list"
        anchors.fill: parent
        visible: screen.model.state === "rows"
        contentHeight: column.y + column.height + dockGap.height
        DockGap { id: dockGap }
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        // A pull that starts at the top edge refreshes.
        onDragEnded: if (contentY < -72 && !screen.model.refreshing) screen.model.refresh()

        Column {
            id: column
            y: screen.barHeight + 16
            width: list.width
            spacing: 28

            // A file source being scanned says so from its first moment,
            // before it has anything to show.
            FilesScanBanner {
                id: scanLine
                width: parent.width
                scanOnly: true
                sourceId: screen.scope === "all" ? "" : screen.sourceId
            }

            AllServersBanner {
                objectName: "home-banner"
                x: 20
                width: parent.width - 40
                unavailableText: screen.model.bannerText
                signInText: screen.model.signInText
                onRetry: screen.model.refresh()
                onDismiss: screen.model.dismissBanner()
                onManageServers: screen.model.manageServers()
            }

            // Behind the home page: its hero's artwork, none while it loads
            // or when there is no hero.
            BackdropPublisher { source: hero.visible ? screen.model.hero.backdrop : null }

            HomeHero {
                id: hero
                visible: screen.model.hero.key !== undefined
                width: parent.width
                height: visible ? implicitHeight : 0
                item: screen.model.hero
                topInset: screen.model.bannerText.length > 0 || scanLine.visible ? 0 : screen.barHeight + 16
                onPlayRequested: screen.model.playHero(screen.width)
                onMoreRequested: screen.model.openHero()
            }

            Column {
                objectName: "home-continue-watching"
                visible: continueRail.count > 0
                width: parent.width
                spacing: 12
                Label {
                    objectName: "continue-title"
                    x: continueRail.padding
                    text: l10n.messages.nextUpContinueWatching
                    textFormat: Text.PlainText
                    font.family: Theme.text.titleLarge.font.family
                    font.pixelSize: Theme.text.titleLarge.font.pixelSize
                    font.weight: Font.Bold
                    color: continueTitle.containsMouse ? Theme.palette.primary : Theme.palette.textPrimary
                    MouseArea {
                        id: continueTitle
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: screen.model.openLocation(screen.model.continueSeeAll)
                    }
                }
                HorizontalRail {
                    id: continueRail
                    width: parent.width
                    itemHeight: screen.model.continueCaptions ? 232 : 214
                    leftFadeKey: "continue-fade-left"
                    rightFadeKey: "continue-fade-right"
                    model: screen.model.continueWatching
                    delegate: ContinueWatchingCard {
                        required property int index
                        required property var model
                        itemKey: "home-continue-" + model.sourceId + "-" + model.itemId
                        title: model.title
                        caption: model.caption
                        artwork: model.artwork
                        progress: model.progress
                        onPlayed: screen.model.playContinue(index, screen.width)
                        onMenuRequested: {
                            menu.index = index
                            menu.openBelow(this, screen.model.continueMenu(index))
                        }
                    }
                }
            }

            Repeater {
                model: screen.model.rows
                delegate: HomePosterRow {
                    required property var modelData
                    width: column.width
                    rowKey: modelData.key
                    titleKey: modelData.titleKey
                    title: modelData.title
                    canSeeAll: modelData.seeAll.length > 0
                    posters: modelData.posters
                    playLabel: l10n.messages.commonPlay
                    onSeeAll: screen.model.openLocation(modelData.seeAll)
                    onOpened: (index) => screen.model.open(modelData.key, index)
                    onPlayRequested: (index) => screen.model.play(modelData.key, index, screen.width)
                }
            }

            Label {
                objectName: "home-nothing"
                visible: screen.model.empty && !scanLine.scanning
                x: 48
                width: parent.width - 96
                topPadding: 48
                bottomPadding: 48
                horizontalAlignment: Text.AlignHCenter
                text: l10n.messages.homeNothingToShow
                textFormat: Text.PlainText
                font: Theme.text.bodyLarge.font
                color: Theme.palette.textSecondary
            }
        }
    }

    FreshnessHeader {
        z: 2
        anchors { left: parent.left; right: parent.right; top: topBar.bottom }
        freshness: screen.model.freshness
    }

    BusyIndicator {
        objectName: "home-refreshing"
        anchors { horizontalCenter: parent.horizontalCenter; top: topBar.bottom; topMargin: 8 }
        running: screen.model.refreshing
        visible: running
    }

    BrowseTopBar {
        id: topBar
        readonly property bool all: screen.model.scope === "all"
        z: 2
        anchors { left: parent.left; right: parent.right; top: parent.top }
        icon: railShown && all ? "server-rack" : ""
        title: railShown && all ? screen.model.title : ""
        titleItem: railShown ? null : (all ? lockup : serverTitle)
        // A file library of this device's own reads its folders again.
        FilesRescanButton {
            sourceId: topBar.all ? "" : screen.sourceId
            anchors.verticalCenter: parent.verticalCenter
        }
        // A search glyph on a small tile.
        ToolButton {
            id: search
            objectName: "home-search"
            visible: !topBar.railShown && screen.model.searchable
            implicitWidth: 36
            implicitHeight: 36
            padding: 0
            ToolTip.visible: hovered
            ToolTip.text: l10n.messages.navSearch
            Accessible.name: l10n.messages.navSearch
            background: Rectangle {
                radius: 10
                color: Qt.rgba(Theme.palette.surface.r, Theme.palette.surface.g, Theme.palette.surface.b, 0.5)
                border.width: search.visualFocus ? 2 : 0
                border.color: Theme.palette.primary
            }
            contentItem: Item {
                Glyph {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    name: "search"
                    color: Theme.palette.textPrimary
                }
            }
            onClicked: screen.model.openSearch()
        }
    }

    Component { id: lockup; HomeTavroLockup {} }
    Component { id: serverTitle; HomeServerTitle { text: screen.model.title } }

    MediaContextMenu {
        id: menu
        property int index: -1
        onChosen: (action) => screen.model.chooseContinue(menu.index, action)
    }
}
