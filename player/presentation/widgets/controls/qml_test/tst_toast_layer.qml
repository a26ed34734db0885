import QtQuick
import QtTest
import Tavro.Toast

// The toast layer keeps its toasts clear of the bars that claim an edge:
// with a toast on screen the area eases to its new margins; with none it
// moves at once, so that an empty area never animates (each step of it
// would draw the window again for nothing).
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: layerComponent
        ToastLayer { width: 800; height: 600 }
    }
    QtObject { id: rail }
    QtObject { id: bar }

    TestCase {
        name: "ToastLayer"
        when: windowShown

        readonly property int leftEdge: 0
        readonly property int bottomEdge: 1

        function area(layer) { return findChild(layer, "toast-area") }

        function make() {
            const layer = createTemporaryObject(layerComponent, root)
            verify(layer)
            verify(area(layer))
            return layer
        }

        function test_an_empty_area_follows_the_claims_at_once() {
            const layer = make()
            const shown = area(layer)
            layer.controller.claim(rail, leftEdge, Qt.rect(0, 0, 100, 600))
            compare(shown.anchors.leftMargin, 116)
            layer.controller.claim(bar, bottomEdge, Qt.rect(0, 536, 800, 64))
            compare(shown.anchors.bottomMargin, 80)
            // A bar that goes lets the area sink back in the same moment.
            layer.controller.unclaim(bar)
            compare(shown.anchors.bottomMargin, 24)
            layer.controller.unclaim(rail)
            compare(shown.anchors.leftMargin, 16)
        }

        function test_a_shown_toast_eases_to_its_new_place() {
            const layer = make()
            const shown = area(layer)
            layer.controller.showToast("Saved")
            layer.controller.claim(rail, leftEdge, Qt.rect(0, 0, 100, 600))
            verify(shown.anchors.leftMargin < 116, "moved at once: " + shown.anchors.leftMargin)
            tryCompare(shown.anchors, "leftMargin", 116)
            layer.controller.claim(bar, bottomEdge, Qt.rect(0, 536, 800, 64))
            // Pushed up at once, so that the toast never lies under the bar...
            compare(shown.anchors.bottomMargin, 80)
            // ...and sinking back over a moment once the bar has gone.
            layer.controller.unclaim(bar)
            verify(shown.anchors.bottomMargin > 24, "sank at once")
            tryCompare(shown.anchors, "bottomMargin", 24)
        }
    }
}
