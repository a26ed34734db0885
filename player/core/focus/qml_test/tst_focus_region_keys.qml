import QtQuick
import QtQuick.Controls
import QtTest
import Tavro.Focus

// The window's arrow keys go to the region the focus is in, before a list
// or grid that would keep them; text fields keep theirs.
Item {
    id: root
    width: 800
    height: 400

    SidebarFocusBoundary {
        id: boundary
        selectedRow: home
        contentScope: content
    }
    RegionTraversal {
        id: sidebarPolicy
        region: sidebar
        onExit: function(direction) { return direction === 1 ? boundary.focusContent() : false }
    }
    RegionTraversal {
        id: contentPolicy
        region: content
        onExit: function(direction) { return direction === 0 ? boundary.focusSidebar() : false }
    }
    FocusRegionKeys { id: keys; traversals: [sidebarPolicy, contentPolicy] }

    FocusScope {
        id: sidebar
        width: 200; height: 400
        Column {
            Button { id: home; text: "Home"; width: 180; height: 40; activeFocusOnTab: true }
            Button { id: movies; text: "Movies"; width: 180; height: 40; activeFocusOnTab: true }
        }
    }

    FocusScope {
        id: content
        x: 200; width: 600; height: 400
        // The top bar: a search field above the row.
        TextField { id: search; x: 20; y: 10; width: 200; height: 40; text: "abc"; activeFocusOnTab: true }
        // A control that steps through its parts with left and right.
        FocusScope {
            id: segments
            x: 260; y: 10; width: 200; height: 40
            activeFocusOnTab: true
            readonly property bool keepsArrowKeys: true
            property int step: 0
            Keys.onLeftPressed: step -= 1
            Keys.onRightPressed: step += 1
        }
        // A row of cards in a list that would move its current index itself.
        ListView {
            id: row
            x: 0; y: 80; width: 600; height: 120
            orientation: ListView.Horizontal
            keyNavigationEnabled: true
            activeFocusOnTab: true
            spacing: 20
            model: 3
            delegate: Button {
                required property int index
                objectName: "card" + index
                width: 100; height: 100
                text: "card " + index
                activeFocusOnTab: true
            }
        }
    }

    function card(i) { return row.itemAtIndex(i) }

    TestCase {
        name: "FocusRegionKeys"
        when: windowShown

        function test_arrowsMoveBetweenTheCardsOfAList() {
            FocusMemory.requestFocus(card(0))
            keyClick(Qt.Key_Right)
            verify(card(1).activeFocus)
            keyClick(Qt.Key_Right)
            verify(card(2).activeFocus)
            keyClick(Qt.Key_Left)
            verify(card(1).activeFocus)
            // The list itself is never a stop: up from a card goes to the field.
            keyClick(Qt.Key_Up)
            verify(search.activeFocus)
        }

        function test_leftFromTheFirstCardGoesToTheSidebarAndRightComesBack() {
            FocusMemory.requestFocus(card(1))
            keyClick(Qt.Key_Left)
            verify(card(0).activeFocus)
            keyClick(Qt.Key_Left)
            verify(home.activeFocus)
            keyClick(Qt.Key_Down)
            verify(movies.activeFocus)
            keyClick(Qt.Key_Right)
            verify(card(0).activeFocus)
        }

        function test_aKeyWhileTheRegionItselfHasFocusLandsOnItsFirstItem() {
            content.forceActiveFocus()
            verify(content.activeFocus)
            keyClick(Qt.Key_Down)
            verify(search.activeFocus)
        }

        function test_aTextFieldAndAControlThatSaysSoKeepTheirArrows() {
            FocusMemory.requestFocus(search)
            search.cursorPosition = 3
            keyClick(Qt.Key_Left)
            verify(search.activeFocus)
            compare(search.cursorPosition, 2)
            FocusMemory.requestFocus(segments)
            keyClick(Qt.Key_Right)
            verify(segments.activeFocus)
            compare(segments.step, 1)
        }

        function test_keysWithModifiersAndFocusOutsideTheRegionsPassOn() {
            FocusMemory.requestFocus(card(1))
            keyClick(Qt.Key_Left, Qt.AltModifier)
            verify(card(1).activeFocus)
            FocusMemory.requestFocus(outside)
            verify(!keys.handleArrow(Qt.Key_Left))
            verify(outside.activeFocus)
        }
    }

    Button { id: outside; x: 700; y: 350; width: 60; height: 40; text: "x"; activeFocusOnTab: true }
}
