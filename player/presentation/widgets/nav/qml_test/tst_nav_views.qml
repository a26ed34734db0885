import QtQuick
import QtQuick.Controls
import QtTest
import Tavro.App
import Vitreon

Item {
    id: root
    width: 1280
    height: 800

    Item {
        id: page
        anchors.fill: parent
        Button { id: pageButton; objectName: "page-first"; x: 400; y: 100; text: "First" }
    }

    SignalSpy { id: pageClicks; target: pageButton; signalName: "clicked" }
    SignalSpy { id: railNavigations; target: rail; signalName: "navigate" }

    FloatingRail {
        id: rail
        location: "/s/lr:owner:root"
        onDismissed: pageButton.forceActiveFocus()
    }

    SourceSwitcher { id: switcher; width: 240; x: 900; y: 40; location: "/s/at:owner:root" }

    TestCase {
        name: "NavViews"
        when: windowShown

        function findChild(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const found = findChild(kids[i], name)
                if (found) return found
            }
            if (item.contentItem && item.contentItem !== item) return findChild(item.contentItem, name)
            return null
        }

        function test_railExpandsOnRestAndCollapsesOnLeave() {
            const panel = findChild(rail, "floating-rail")
            verify(panel)
            tryCompare(panel, "width", 72)
            mouseMove(panel, 30, 200)
            wait(50)
            mouseMove(page, 600, 400)
            wait(250)
            compare(panel.width, 72, "crossing in under 200 ms does not expand")
            mouseMove(panel, 30, 200)
            tryCompare(panel, "width", 272, 2000)
            mouseMove(page, 600, 400)
            tryCompare(panel, "width", 72, 2000)
        }

        // The pointer rests on the rail (it expands, the scrim dims the page),
        // then goes to the page: the first click there reaches the page.
        function test_theFirstClickOnThePageAfterHoveringTheRailReachesIt() {
            const panel = findChild(rail, "floating-rail")
            tryCompare(panel, "width", 72)
            pageClicks.clear()
            mouseMove(panel, 30, 200)
            tryCompare(panel, "width", 272, 2000)
            mouseMove(pageButton, 10, 10)
            mouseClick(pageButton, 10, 10)
            compare(pageClicks.count, 1)
            tryCompare(panel, "width", 72, 2000)
        }

        // A row keeps its ring only while the rail shows it whole: a press on
        // the page collapses the rail and takes the focus out with it, and in
        // a collapsed rail the ring goes round the tile alone.
        function test_aFocusRingIsNeverCutOffByTheCollapsedRail() {
            const panel = findChild(rail, "floating-rail")
            const row = findChild(rail, "sidebar-row-home")
            const ring = findChild(row, "sidebar-row-focus")
            verify(ring)
            row.forceActiveFocus()
            tryCompare(panel, "width", 272, 2000)
            verify(ring.visible)
            pageClicks.clear()
            mouseClick(pageButton, 10, 10)
            compare(pageClicks.count, 1, "the click reached the page")
            tryCompare(panel, "width", 72, 2000)
            verify(!row.activeFocus, "the focus left the rail")
            compare(ring.width, 48)
            verify(ring.mapToItem(panel, ring.width, 0).x <= panel.width)
        }

        // The rail offers adding another source (the picker does only while
        // there is more than one source to switch between).
        function test_theRailOffersAddingASource() {
            const row = findChild(rail, "sidebar-row-add-source")
            verify(row, "add-source row")
            verify(row.visible)
            railNavigations.clear()
            mouseClick(row, 24, 24)
            compare(railNavigations.count, 1)
            compare(railNavigations.signalArguments[0][0], "/sources/add")
            mouseMove(page, 600, 400)
        }

        function test_escapeCollapsesAndFocusGoesToThePage() {
            const row = findChild(rail, "sidebar-row-home")
            verify(row, "home row")
            row.forceActiveFocus()
            const panel = findChild(rail, "floating-rail")
            tryCompare(panel, "width", 272, 2000)
            keyClick(Qt.Key_Escape)
            tryCompare(panel, "width", 72, 2000)
            verify(pageButton.activeFocus, "the page's first control has focus")
        }

        function test_overflowIsHiddenUntilHoverOrLongPress() {
            const content = createTemporaryObject(sidebarComponent, root)
            let row = null
            tryVerify(function() { row = findChild(content, "sidebar-row-movies"); return row !== null }, 3000)
            tryVerify(function() { return row.width > 0 })
            const overflow = findChild(row, "sidebar-row-overflow")
            verify(overflow)
            compare(overflow.opacity, 0)
            verify(!overflow.enabled)
            mouseMove(row, 20, 20)
            tryCompare(overflow, "opacity", 1)
            mouseMove(root, 1200, 790)
            tryCompare(overflow, "opacity", 0)
            mousePress(row, 20, 20)
            wait(1000)
            mouseRelease(row, 20, 20)
            tryCompare(overflow, "opacity", 1)
        }

        function test_highContrastDeepensTheScrimAndThePanel() {
            const plain = findChild(rail, "floating-rail-glass")
            compare(plain.fillOpacity, 0.8, "collapsed")
            fuzzyCompare(findChild(rail, "rail-scrim").color.a, 0.55, 0.01)
            const holder = createTemporaryObject(contrastRail, root)
            const glass = findChild(holder, "floating-rail-glass")
            tryCompare(glass, "fillOpacity", 0.96)
            fuzzyCompare(findChild(holder, "rail-scrim").color.a, 0.7, 0.01)
        }

        function test_drawerIsEdgeToEdgeWithoutTheLensAndInsetWhenFloating() {
            const edge = createTemporaryObject(drawerComponent, root)
            verify(!edge.floating, "no liquid glass shader here: edge to edge")
            compare(edge.leftPadding, 0)
            edge.destroy()

            const drawer = createTemporaryObject(drawerComponent, root, { floating: true })
            drawer.open()
            tryCompare(drawer, "position", 1)
            compare(drawer.leftPadding, 16)
        }

        // Switching the language re-words the sidebar's reset dialog (open
        // or not) and sizes it from its text column, without a binding that
        // feeds itself.
        function test_theResetDialogTakesANewLanguageWithoutABindingLoop() {
            failOnWarning(/SidebarContent\.qml.*loop/)
            const content = createTemporaryObject(sidebarComponent, root)
            // A popup: among the sidebar's resources, not its children.
            const dialog = Array.from(content.resources).find(o => o.objectName === "sidebar-reset-dialog")
            verify(dialog)
            testLanguage.choose("pt-BR")
            wait(50)
            dialog.open()
            tryCompare(dialog, "opened", true)
            testLanguage.choose("en")
            wait(50)
            compare(dialog.contentWidth, 320)
            verify(dialog.width < 400, "as wide as its text, not its text's unwrapped length: " + dialog.width)
            dialog.close()
        }

        // The sidebar's lists draw their own selection: no highlight of the
        // list's follows the current row, so resizing the sidebar (the rail
        // widening, the drawer following the window) starts no unseen
        // animation that would keep the window drawing.
        function test_resizingTheSidebarMovesNoListHighlight() {
            const content = createTemporaryObject(sidebarComponent, root)
            const lists = [findChild(content, "sidebar-rows"), findChild(content, "sidebar-edit-list")]
            content.width = 320
            for (const list of lists) {
                verify(list)
                verify(list.count > 0, list.objectName + " has no rows")
                const highlight = list.highlightItem
                verify(!highlight || (highlight.width === 0 && highlight.height === 0),
                       list.objectName + ": the highlight follows the current row")
            }
        }

        function test_pickerFocusesTheCurrentRow() {
            switcher.open()
            tryVerify(function() {
                const f = root.Window.activeFocusItem
                return f && f.objectName === "source-switcher-at:owner:root"
            }, 3000)
        }
    }

    Component {
        id: contrastRail
        Item {
            anchors.fill: parent
            property alias rail: contrasted
            Component.onCompleted: GlassAccessibility.setOverride(false, true)
            FloatingRail { id: contrasted; location: "/s/lr:owner:root" }
        }
    }

    Component {
        id: drawerComponent
        MobileDrawer { location: "/s/lr:owner:root" }
    }

    Component {
        id: sidebarComponent
        SidebarContent { x: 500; y: 50; width: 280; height: 700; location: "/s/lr:owner:root" }
    }
}
