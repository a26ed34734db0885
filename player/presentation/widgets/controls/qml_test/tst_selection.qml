import QtQuick
import QtTest
import Tavro.Controls

Item {
    id: root
    width: 600
    height: 400

    Component {
        id: segmentedComponent
        Column {
            property alias segmented: segmented
            property alias after: after
            property var chosen: []
            AppSegmented {
                id: segmented
                focus: true
                segments: [{ value: "s", label: "Small" }, { value: "m", label: "Medium" }, { value: "l", label: "Large" }]
                value: "l"
                onChangedTo: (v) => { chosen.push(v); value = v }
            }
            Rectangle { id: after; width: 10; height: 10; activeFocusOnTab: true }
        }
    }

    Component {
        id: switchComponent
        Column {
            property alias enabledSwitch: enabledSwitch
            property alias disabledSwitch: disabledSwitch
            property int toggles: 0
            AppSwitch { id: enabledSwitch; onChangedTo: (v) => { checked = v; toggles++ } }
            AppSwitch { id: disabledSwitch; interactive: false; onChangedTo: toggles += 100 }
        }
    }

    Component {
        id: selectComponent
        AppSelect {
            property var chosen: []
            items: [{ value: 1, label: "One" }, { value: 2, label: "Two" }, { value: 3, label: "Three" }]
            value: 2
            semanticLabel: "Count"
            onChangedTo: (v) => chosen.push(v)
        }
    }

    Component {
        id: longEntryComponent
        AppSelect {
            // The field shows the short label; the menu needs the long one.
            items: [{ value: 1, label: "Films" }, { value: 2, label: "Movies and TV shows" }]
            value: 1
            semanticLabel: "Kind"
        }
    }

    TestCase {
        name: "Selection"
        when: windowShown

        function init() { themeSwitch.look(false) }

        function test_segmented_arrows_and_repeats() {
            const column = createTemporaryObject(segmentedComponent, root)
            const segmented = column.segmented
            segmented.forceActiveFocus()
            verify(segmented.activeFocus)
            // At the end: a held arrow's repeat stays here and changes nothing.
            keyPress(Qt.Key_Right, Qt.NoModifier, -1)
            keyPress(Qt.Key_Right, Qt.NoModifier, -1)  // auto-repeat
            compare(column.chosen.length, 0)
            // Left moves to the middle.
            keyClick(Qt.Key_Left)
            compare(column.chosen, ["m"])
            keyClick(Qt.Key_Left)
            compare(segmented.value, "s")
            // Activation keys are taken and do nothing.
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            compare(column.chosen, ["m", "s"])
        }

        function test_segmented_thumb_alignment() {
            const column = createTemporaryObject(segmentedComponent, root)
            const segmented = column.segmented
            const thumb = findChild(segmented, "app-segmented-thumb")
            const xs = []
            for (const v of ["s", "m", "l"]) {
                segmented.value = v
                wait(0)
                xs.push(thumb.alignment)
            }
            compare(xs, [-1, 0, 1])
            segmented.value = "none"
            verify(!thumb.visible)
        }

        function test_switches_toggle_by_tap_and_keys_unless_disabled() {
            const column = createTemporaryObject(switchComponent, root)
            mouseClick(column.enabledSwitch)
            compare(column.toggles, 1)
            verify(column.enabledSwitch.checked)
            column.enabledSwitch.children[1].forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(column.toggles, 2)
            verify(!column.enabledSwitch.checked)
            mouseClick(column.disabledSwitch)
            compare(column.toggles, 2)
            compare(column.disabledSwitch.children[1].opacity, 0.38)
        }

        function test_select_menu_opens_on_the_current_choice() {
            const select = createTemporaryObject(selectComponent, root)
            select.forceActiveFocus()
            keyClick(Qt.Key_Return)
            verify(select.menuOpen)
            tryVerify(() => select.Window.activeFocusItem && select.Window.activeFocusItem.text === "Two")
            // A second activation while open does nothing.
            select.openMenu()
            verify(select.menuOpen)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            tryVerify(() => !select.menuOpen)
            compare(select.chosen, [3])
            tryVerify(() => select.activeFocus, 1000, "focus back on the field after a choice")
        }

        function test_select_menu_fits_its_longest_entry() {
            failOnWarning(/Binding loop detected/)
            const select = createTemporaryObject(longEntryComponent, root)
            const field = findChild(select, "app-select-field")
            select.forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryVerify(() => select.Window.activeFocusItem && select.Window.activeFocusItem.text === "Films")
            const menu = findChild(select, "app-select-menu")
            verify(menu.width >= field.width && menu.width <= Math.max(field.width, 280), "menu " + menu.width)
            for (let i = 0; i < 2; ++i) {
                const label = findChild(menu.itemAt(i), "app-select-entry-label")
                verify(!label.truncated, label.text + " cut at " + label.width)
                verify(menu.itemAt(i).width <= menu.width)
            }
            keyClick(Qt.Key_Escape)
            tryVerify(() => !select.menuOpen)
        }

        function test_select_dismissed_or_same_choice_calls_nothing() {
            const select = createTemporaryObject(selectComponent, root)
            select.forceActiveFocus()
            keyClick(Qt.Key_Space)
            tryVerify(() => select.menuOpen)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !select.menuOpen)
            // Focus is back on the field, so that the next key (Escape to
            // leave the page, Tab, Space to open it again) reaches it.
            tryVerify(() => select.activeFocus, 1000, "focus back on the field")
            keyClick(Qt.Key_Space)
            tryVerify(() => select.Window.activeFocusItem && select.Window.activeFocusItem.text === "Two")
            keyClick(Qt.Key_Return)
            tryVerify(() => !select.menuOpen)
            compare(select.chosen, [])
        }
    }
}
