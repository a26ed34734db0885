import QtQuick
import QtQuick.Controls
import QtTest
import Tavro.Focus

Item {
    id: root
    width: 800
    height: 400

    SidebarFocusBoundary {
        id: boundary
        selectedRow: rowB
        contentScope: content
    }

    // The sidebar region: three rows in a column.
    FocusScope {
        id: sidebar
        x: 0; width: 200; height: 400
        RegionTraversal {
            id: sidebarPolicy
            region: sidebar
            onExit: function(direction) { return direction === 1 ? boundary.focusContent() : false }
        }
        Keys.onPressed: (event) => {
            const d = [Qt.Key_Left, Qt.Key_Right, Qt.Key_Up, Qt.Key_Down].indexOf(event.key)
            if (d >= 0) event.accepted = sidebarPolicy.inDirection(root.Window.activeFocusItem, d)
        }
        Column {
            Button { id: rowA; text: "Home"; width: 180; height: 40; activeFocusOnTab: true }
            Button { id: rowB; text: "Movies"; width: 180; height: 40; activeFocusOnTab: true }
            Button { id: rowC; text: "Shows"; width: 180; height: 40; activeFocusOnTab: true }
        }
    }

    // The content region: two rows of posters, the second shifted left.
    FocusScope {
        id: content
        x: 200; width: 600; height: 400
        RegionTraversal {
            id: contentPolicy
            region: content
            onExit: function(direction) { return direction === 0 ? boundary.focusSidebar() : false }
        }
        Keys.onPressed: (event) => {
            const d = [Qt.Key_Left, Qt.Key_Right, Qt.Key_Up, Qt.Key_Down].indexOf(event.key)
            if (d >= 0) event.accepted = contentPolicy.inDirection(root.Window.activeFocusItem, d)
        }
        Button { id: p1; x: 20; y: 20; width: 100; height: 100; text: "1"; activeFocusOnTab: true }
        Button { id: p2; x: 140; y: 20; width: 100; height: 100; text: "2"; activeFocusOnTab: true }
        Button { id: p3; x: 260; y: 20; width: 100; height: 100; text: "3"; activeFocusOnTab: true }
        // Touches the first row's bottom edge only.
        Button { id: edge; x: 380; y: 120; width: 100; height: 60; text: "edge"; activeFocusOnTab: true }
        Button { id: q1; x: 0; y: 200; width: 100; height: 100; text: "q1"; activeFocusOnTab: true }
    }

    Popup {
        id: dialog
        x: 300; y: 100; width: 300; height: 150
        focus: true
        contentItem: FocusScope {
            id: dialogScope
            RegionTraversal {
                id: dialogPolicy
                region: dialogScope
                onExit: function(direction) { return boundary.focusSidebar() }
            }
            Button { id: d1; width: 100; height: 40; text: "OK"; activeFocusOnTab: true }
        }
    }

    TestCase {
        name: "RegionTraversal"
        when: windowShown

        function test_rightOnASidebarRowEntersTheContent() {
            FocusMemory.requestFocus(rowA)
            verify(rowA.activeFocus)
            keyClick(Qt.Key_Right)
            verify(p1.activeFocus)
        }

        function test_movesAlongARowAndStopsAtItsEnd() {
            FocusMemory.requestFocus(p1)
            keyClick(Qt.Key_Right)
            verify(p2.activeFocus)
            keyClick(Qt.Key_Right)
            verify(p3.activeFocus)
            // Nothing lies to the right in this row ("edge" touches it only at
            // an edge): the content's exit acts on left only.
            verify(!contentPolicy.inDirection(p3, 1))
            verify(p3.activeFocus)
        }

        function test_leftOnTheFirstItemGoesToTheSidebarAndBack() {
            FocusMemory.requestFocus(p1)
            // q1 lies further down and to the left: another row does not count.
            keyClick(Qt.Key_Left)
            verify(rowB.activeFocus)
            keyClick(Qt.Key_Right)
            verify(p1.activeFocus)
        }

        function test_upAndDownNeverLeaveTheRegion() {
            FocusMemory.requestFocus(rowA)
            verify(!sidebarPolicy.inDirection(rowA, 2))
            keyClick(Qt.Key_Down)
            verify(rowB.activeFocus)
        }

        function test_insideADialogTheRowEndStaysInTheDialog() {
            dialog.open()
            tryCompare(dialog, "opened", true)
            FocusMemory.requestFocus(d1)
            verify(FocusMemory.isInsidePopupRoute(d1))
            verify(!dialogPolicy.inDirection(d1, 0))
            verify(d1.activeFocus)
            dialog.close()
            verify(!FocusMemory.isInsidePopupRoute(p1))
        }
    }
}
