import QtQuick
import QtQuick.Controls
import Tavro.Cast
import Tavro.Core
import Tavro.Foundation
import Tavro.Settings.Opening
import Tavro.Shell
import Tavro.Toast
import Vitreon

// The frame every routed page of the main window lives in. It picks its
// layout on every change: the host's sidebar beside the page, the app's
// floating rail (window at least 600 wide), or a drawer with a bar along the
// bottom (the host's tab bar, else the app's own). A focus scope: when a page
// that covered it leaves, the keyboard goes back to where it was inside.
FocusScope {
    id: shell

    property AppRouter router
    property Navigator shellNavigator

    objectName: "app-shell"

    ShellModel {
        id: shellModel
        router: shell.router
        location: shell.router ? shell.router.shellLocation : "/"
        width: shell.width
        onAutoSyncQueued: (count) => { if (shell.Toaster.controller) shell.Toaster.show(l10n.messages.shellAutoSyncQueued(count), "success") }
    }

    readonly property bool covered: router ? router.location !== router.shellLocation : false
    readonly property bool hasPopup: shellNavigator && shellNavigator.top ? shellNavigator.top.popup : false
    // The desktop asks for less motion: the shell moves at once.
    readonly property bool reducedMotion: Motion.reduced

    function navigateTo(location) { shellModel.navigateTo(location) }

    // The settings open from the host's menu over this shell.
    Component.onCompleted: SettingsOpener.setHost(shell)

    // The arrow keys: the rail and the page are two focus regions. Inside
    // one, an arrow moves to the nearest item that way (the page's rows and
    // its top bar alike); left from the first item of a page row goes to the
    // rail's selected row, right from the rail back to where the page had
    // focus (its first item when that page has gone).
    SidebarFocusBoundary {
        id: focusBoundary
        selectedRow: railLoader.item ? railLoader.item.selectedRow : null
        contentScope: pageArea
    }
    RegionTraversal {
        id: contentTraversal
        region: pageArea
        onExit: function(direction) {
            if (direction !== 0 || !railLoader.item) return false
            return focusBoundary.focusSidebar() || railLoader.item.focusFirstRow()
        }
    }
    RegionTraversal {
        id: sidebarTraversal
        region: railLoader.item ? railLoader.item.region : null
        onExit: function(direction) { return direction === 1 ? shell.focusContent() : false }
    }
    FocusRegionKeys { traversals: [sidebarTraversal, contentTraversal] }

    // Focus goes back into the page: where it was before it left, else the
    // page's first control that takes it.
    function focusContent() {
        if (focusBoundary.focusContent()) return true
        return focusFirstInPage()
    }

    function focusFirstInPage() {
        let item = pageArea.nextItemInFocusChain(true)
        for (let i = 0; item && i < 500; ++i) {
            let inside = false
            for (let p = item; p; p = p.parent) if (p === pageArea) { inside = true; break }
            if (inside && item.activeFocusOnTab !== false && item.visible) {
                item.forceActiveFocus(Qt.TabFocusReason)
                return true
            }
            item = item.nextItemInFocusChain(true)
        }
        pageArea.forceActiveFocus()
        return false
    }

    // The page column: the banners (no height at all while none has any),
    // then the routed page, inset beside the rail.
    FocusScope {
        id: pageArea
        objectName: "shell-page"
        anchors { top: parent.top; bottom: parent.bottom; right: parent.right }
        x: railInset
        width: shell ? shell.width - railInset : 0
        focus: true
        property real railInset: shellModel.railInset
        // What the rail covers beside the page, for content that reaches
        // under it.
        InheritedScope.values: ({ shellRailInset: pageArea.railInset })
        // Pinning the rail slides the page; the rail appearing (the first
        // layout, a window grown wide) places it at once, so nothing is still
        // moving once the application reports it has settled.
        Behavior on railInset {
            enabled: !shell.reducedMotion && pageArea.railInset > 0 && shellModel.railInset > 0
            NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
        }

        BannerArea {
            id: banners
            anchors { left: parent.left; right: parent.right; top: parent.top }
            location: shellModel.location
            offline: shellModel.offline
        }

        NavigatorView {
            id: pages
            objectName: "shell-navigator"
            anchors { left: parent.left; right: parent.right; top: banners.bottom; bottom: parent.bottom }
            anchors.bottomMargin: shellModel.wide ? 0 : bottomBar.height
            navigator: shell.shellNavigator
            transitionDuration: 450
            clip: true
        }
    }

    // Wide layout, host sidebar.
    Loader {
        active: shellModel.surface === "nativeSidebar"
        anchors.fill: parent
        sourceComponent: NativeSidebarHost {
            location: shellModel.navLocation
            shown: !shell.covered
            onNavigate: loc => shell.navigateTo(loc)
            onEditSidebar: editSheet.createObject(shell, { location: shellModel.navLocation }).open()
        }
    }

    // Wide layout, the app's rail.
    Loader {
        id: railLoader
        active: shellModel.surface === "floatingRail"
        anchors.fill: parent
        sourceComponent: FloatingRail {
            location: shellModel.navLocation
            reducedMotion: shell.reducedMotion
            backdrop: pageArea
            onNavigate: loc => shell.navigateTo(loc)
            onSourceNavigate: loc => shell.navigateTo(loc)
            onDismissed: shell.focusContent()
        }
    }

    // Compact layout: the bar along the bottom and the drawer.
    Item {
        id: bottomBar
        visible: !shellModel.wide
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: visible ? (shellModel.bottomBar === "bottomNav" ? ownBar.implicitHeight : hostBar.height) : 0

        BottomNav {
            id: ownBar
            objectName: "shell-bottom-nav"
            visible: shellModel.bottomBar === "bottomNav"
            anchors.fill: parent
            location: shellModel.navLocation
            opacity: drawer.opened || drawer.position > 0 ? 0 : 1
            enabled: !drawer.opened
            Behavior on opacity { NumberAnimation { duration: shell.reducedMotion ? 0 : 200 } }
            onNavigate: loc => shell.navigateTo(loc)
        }
        Loader {
            id: hostBar
            active: shellModel.bottomBar === "nativeTabBar"
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: item ? item.implicitHeight : 0
            sourceComponent: NativeTabBar {
                location: shellModel.navLocation
                shown: !shell.covered && !drawer.opened && !shell.hasPopup
                onNavigate: loc => shell.navigateTo(loc)
            }
        }
    }

    // With the host's own navigation the host shows the cast bar as its
    // now-playing accessory, and its taps come back here.
    Loader {
        objectName: "native-cast-accessory"
        active: shellModel.hostBar
        sourceComponent: NativeCastAccessory {}
    }

    // What the cast bar layer keeps clear of: the bottom dock while the shell
    // is the page on screen, the side rail and the open drawer; and whether
    // the host's accessory stands in for the floating bar (while the host's
    // navigation shows).
    readonly property var dockExtents: InheritedScope.inherited.dockExtents
    readonly property real reportedDock: bottomBar.visible && !shell.covered ? bottomBar.height : 0
    readonly property real reportedSidebar: !shell.covered ? pageArea.x : 0
    readonly property bool reportedDrawer: drawer.opened
    readonly property bool reportedNativeBar: shellModel.hostBar && !shell.covered
    function reportExtents() {
        if (!dockExtents) return
        dockExtents.dockHeight = reportedDock
        dockExtents.sidebarWidth = reportedSidebar
        dockExtents.drawerOpen = reportedDrawer
        dockExtents.nativeBar = reportedNativeBar
    }
    onReportedDockChanged: Qt.callLater(reportExtents)
    onReportedSidebarChanged: Qt.callLater(reportExtents)
    onReportedDrawerChanged: Qt.callLater(reportExtents)
    onReportedNativeBarChanged: Qt.callLater(reportExtents)
    onDockExtentsChanged: Qt.callLater(reportExtents)
    Component.onDestruction: {
        SettingsOpener.releaseHost(shell)
        if (dockExtents) {
            dockExtents.dockHeight = 0
            dockExtents.sidebarWidth = 0
            dockExtents.drawerOpen = false
            dockExtents.nativeBar = false
        }
    }

    MobileDrawer {
        id: drawer
        parent: shell
        interactive: !shellModel.wide
        location: shellModel.navLocation
        // The rail's scrim over liquid glass, else the toolkit's dim.
        scrimColor: floating ? shellColors.scrim : Qt.rgba(0, 0, 0, 0.5)
        onNavigate: loc => { drawer.close(); shell.navigateTo(loc) }
        onSourceNavigate: loc => shell.navigateTo(loc)
        onClosed: sidebarState.exitEdit()
    }
    SidebarModel { id: sidebarState; location: shellModel.navLocation }
    NavPalette { id: shellColors }

    // Opens the navigation from a page's menu button: the drawer, where the
    // compact layout has one.
    function openNavigation() {
        if (!shellModel.wide) drawer.open()
    }

    Component { id: editSheet; SidebarEditSheet {} }

    // Opens the Plex Home sheet when the source switcher asks for it.
    Loader {
        objectName: "plex-home-sheet-loader"
        source: "qrc:/tavro/sources/PlexHomeSheetHost.qml"
    }

    // Offers a new sign-in to accounts whose sign-in stopped working.
    SignInAgainPrompt {
        anchors.fill: parent
        covered: shell.covered
        popupOpen: shell.hasPopup
    }
}
