import QtQuick
import QtQuick.Controls
import QtTest
import Vitreon

Item {
    id: root
    width: 800
    height: 600

    Component {
        id: emergenceComponent
        GlassEmergence {
            width: 200
            height: 100
            Rectangle { anchors.fill: parent; color: "white" }
        }
    }
    Component {
        id: sheetContent
        Column {
            width: parent ? parent.width : 0
            Text { text: "Choose"; height: 80 }
        }
    }
    Component {
        id: opener
        Button { x: 40; y: 30; width: 120; height: 40; text: "Open" }
    }
    Component {
        id: popoverComponent
        GlassPopoverSurface {
            width: 240
            height: 160
            Column { ItemDelegate { objectName: "row"; width: 240; text: "First" } }
        }
    }
    Component {
        id: chromeComponent
        Item {
            property alias inner: inner
            property alias outside: outside
            QtObject { id: fade; property real value: 0.25 }
            Item {
                ChromeAnimation.animation: fade
                Item { id: inner; property real seen: ChromeAnimation.animation ? ChromeAnimation.animation.value : 1 }
            }
            Item { id: outside; property bool none: ChromeAnimation.animation === null }
        }
    }

    Component {
        id: spyComponent
        SignalSpy { signalName: "finished" }
    }

    TestCase {
        name: "GlassOverlays"
        when: windowShown

        function cleanup() {
            themeSwitch.reduceMotion(false)
            themeSwitch.look(false)
        }

        function test_emergence_curves_data() {
            return [
                { tag: "opening, half way", progress: 0.5, closing: false, opacity: 0.875 },
                { tag: "closing, half way", progress: 0.5, closing: true, opacity: 0.125 },
                { tag: "at rest", progress: 1, closing: false, opacity: 1 },
                { tag: "closed", progress: 0, closing: true, opacity: 0 },
            ]
        }
        function test_emergence_curves(data) {
            const e = createTemporaryObject(emergenceComponent, root, { progress: data.progress, closing: data.closing })
            const inner = findChild(e, "glass-emergence")
            fuzzyCompare(inner.opacity, data.opacity, 1e-6)
            fuzzyCompare(inner.transform[0].xScale, 0.9 + 0.1 * data.opacity, 1e-6)
        }

        function test_reduced_motion_only_fades() {
            themeSwitch.reduceMotion(true)
            const e = createTemporaryObject(emergenceComponent, root, { progress: 0.5 })
            const inner = findChild(e, "glass-emergence")
            fuzzyCompare(inner.opacity, 0.875, 1e-6)
            compare(inner.transform[0].xScale, 1)
        }

        function test_grows_from_the_opener() {
            // An opener at the right edge grows its overlay from near x = 1.
            const right = createTemporaryObject(opener, root, { x: root.width - 40, y: 280, width: 40 })
            const a = GlassMath.emergenceAlignment(right)
            verify(a.x > 0.9, a.x)
            fuzzyCompare(a.y, 0, 0.01)
            // Scaled about that point of the overlay.
            const e = createTemporaryObject(emergenceComponent, root, { alignment: a, progress: 0.5 })
            const scale = findChild(e, "glass-emergence").transform[0]
            fuzzyCompare(scale.origin.x, (a.x + 1) / 2 * 200, 1e-6)
        }

        function test_liquid_sheet_emerges_from_its_origin() {
            themeSwitch.look(true)
            const button = createTemporaryObject(opener, root)
            const sheet = GlassSheets.show(button, sheetContent, { origin: button })
            verify(sheet)
            // The opener sits in the top-left quarter: the growth point too.
            verify(sheet.growth.x < 0 && sheet.growth.y < 0, sheet.growth)
            const emergence = findChild(sheet.contentItem, "glass-emergence")
            compare(emergence.parent.alignment, sheet.growth)
            tryCompare(sheet, "opened", true)
            compare(emergence.opacity, 1)
            const finished = createTemporaryObject(spyComponent, root, { target: sheet })
            sheet.close("picked")
            verify(sheet.closing)
            finished.wait()
            compare(finished.signalArguments[0][0], "picked")
        }

        // Under reduced motion a sheet of either look is open (and gone) at
        // once: its position never passes through a value between 0 and 1.
        function test_sheet_under_reduced_motion_does_not_slide_data() {
            return [ { tag: "liquid", liquid: true }, { tag: "frosted", liquid: false } ]
        }
        function test_sheet_under_reduced_motion_does_not_slide(data) {
            themeSwitch.look(data.liquid)
            themeSwitch.reduceMotion(true)
            const button = createTemporaryObject(opener, root)
            const sheet = GlassSheets.show(button, sheetContent, { origin: button })
            verify(sheet)
            const between = []
            sheet.positionChanged.connect(() => { if (sheet.position > 0 && sheet.position < 1) between.push(sheet.position) })
            tryCompare(sheet, "opened", true)
            compare(findChild(sheet.contentItem, "glass-emergence").opacity, 1)
            const finished = createTemporaryObject(spyComponent, root, { target: sheet })
            sheet.close()
            finished.wait()
            compare(between, [])
        }

        function test_frosted_sheet_handle_data() {
            return [
                { tag: "not given", options: {}, handle: true },
                { tag: "false", options: { showDragHandle: false }, handle: false },
            ]
        }
        function test_frosted_sheet_handle(data) {
            themeSwitch.look(false)
            const button = createTemporaryObject(opener, root)
            const sheet = GlassSheets.show(button, sheetContent, data.options)
            tryCompare(sheet, "opened", true)
            compare(findChild(sheet.contentItem, "frosted-sheet-handle").visible, data.handle)
            // The frosted sheet does not fade.
            compare(findChild(sheet.contentItem, "glass-emergence").opacity, 1)
            const finished = createTemporaryObject(spyComponent, root, { target: sheet })
            sheet.close()
            finished.wait()
            compare(finished.signalArguments[0][0], undefined)
        }

        function test_popover_looks() {
            themeSwitch.look(false)
            const frosted = createTemporaryObject(popoverComponent, root)
            compare(frosted.radius, 12)
            verify(findChild(frosted, "glass-popover-fill").visible)
            compare(findChild(frosted, "glass-popover-fill").color, frosted.Glass.theme.surfaceHighest)
            themeSwitch.look(true)
            compare(frosted.radius, 32)
            verify(!findChild(frosted, "glass-popover-fill").visible)
            // Its rows keep the list-tile height.
            verify(findChild(frosted, "row").height >= 48)
        }

        function test_chrome_animation_reaches_the_subtree_only() {
            const tree = createTemporaryObject(chromeComponent, root)
            compare(tree.inner.seen, 0.25)
            verify(tree.outside.none)
        }
    }
}
