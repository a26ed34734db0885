import QtQuick
import QtQuick.Controls
import QtTest
import Tavro.Focus

// A row of chips that remembers its focused chip, under a page whose arrow
// keys move between the chips and a button below them.
Item {
    id: root
    width: 800
    height: 300

    FocusScope {
        id: page
        anchors.fill: parent
        RegionTraversal { id: policy; region: page; onExit: function(direction) { return false } }
        Keys.onPressed: (event) => {
            const d = [Qt.Key_Left, Qt.Key_Right, Qt.Key_Up, Qt.Key_Down].indexOf(event.key)
            if (d >= 0) event.accepted = policy.inDirection(root.Window.activeFocusItem, d)
        }
        FocusMemoryRegion {
            id: chips
            width: 600
            height: 40
            initialKey: "b"
            Row {
                Button { id: a; width: 100; height: 40; text: "a"; activeFocusOnTab: true; FocusMemoryItem.key: "a"; FocusMemoryItem.index: 0 }
                Button { id: b; width: 100; height: 40; text: "b"; activeFocusOnTab: true; FocusMemoryItem.key: "b"; FocusMemoryItem.index: 1 }
                Button { id: c; width: 100; height: 40; text: "c"; activeFocusOnTab: true; FocusMemoryItem.key: "c"; FocusMemoryItem.index: 2 }
            }
        }
        Button { id: below; x: 0; y: 150; width: 100; height: 40; text: "below"; activeFocusOnTab: true }
        Button { id: elsewhere; x: 400; y: 150; width: 100; height: 40; text: "elsewhere"; activeFocusOnTab: true }
    }

    TestCase {
        name: "FocusMemory"
        when: windowShown

        function init() {
            a.visible = true
            b.visible = true
            c.visible = true
            chips.forget()
        }

        function test_enteringGoesToTheInitialKeyThenToTheChipFocusedLast() {
            // Straight above "below" lies "a"; the region sends focus to "b".
            FocusMemory.requestFocus(below)
            keyClick(Qt.Key_Up)
            verify(b.activeFocus)
            compare(chips.rememberedKey, "b")
            // Inside the region arrows move as usual.
            keyClick(Qt.Key_Right)
            verify(c.activeFocus)
            keyClick(Qt.Key_Down)
            verify(!c.activeFocus)
            keyClick(Qt.Key_Up)
            verify(c.activeFocus)
        }

        function test_aRememberedChipThatIsGoneFallsBack() {
            FocusMemory.requestFocus(c)
            c.visible = false
            FocusMemory.requestFocus(below)
            keyClick(Qt.Key_Up)
            verify(b.activeFocus)  // the initial key
            b.visible = false
            FocusMemory.requestFocus(below)
            keyClick(Qt.Key_Up)
            verify(a.activeFocus)  // the lowest index
        }
    }
}
