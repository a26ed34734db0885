import QtQuick
import QtQuick.Controls
import QtTest
import Vitreon

Item {
    id: root
    width: 800
    height: 600

    Component {
        id: destructiveDialog
        GlassDialog {
            title: "Delete download?"
            text: "The file is removed from this device."
            destructive: true
            actions: [
                GlassDialogAction { objectName: "cancel"; text: "Cancel" },
                GlassDialogAction { objectName: "delete"; text: "Delete" }
            ]
        }
    }
    Component {
        id: confirmDialog
        GlassDialog {
            title: "Stop casting?"
            text: "Playback continues here."
            actions: [
                GlassDialogAction { objectName: "cancel"; text: "Cancel" },
                GlassDialogAction { objectName: "confirm"; text: "Stop" }
            ]
        }
    }
    Component {
        id: fieldDialog
        GlassDialog {
            title: "Rename"
            TextField { objectName: "name-field"; width: 200; focus: true; Component.onCompleted: forceActiveFocus() }
            actions: [ GlassDialogAction { objectName: "save"; text: "Save" } ]
        }
    }

    Component {
        id: clickSpy
        SignalSpy { signalName: "clicked" }
    }

    TestCase {
        name: "GlassDialog"
        when: windowShown

        function test_default_focus_by_kind_data() {
            return [
                { tag: "destructive, frosted", component: destructiveDialog, liquid: false, focused: "cancel" },
                { tag: "confirm, frosted", component: confirmDialog, liquid: false, focused: "confirm" },
                { tag: "destructive, liquid", component: destructiveDialog, liquid: true, focused: "cancel" },
                { tag: "confirm, liquid", component: confirmDialog, liquid: true, focused: "confirm" },
            ]
        }
        function test_default_focus_by_kind(data) {
            themeSwitch.look(data.liquid)
            const dialog = createTemporaryObject(data.component, root)
            tryVerify(() => root.Window.activeFocusItem && root.Window.activeFocusItem.objectName === data.focused)
        }

        function test_a_field_that_took_focus_keeps_it() {
            themeSwitch.look(false)
            const dialog = createTemporaryObject(fieldDialog, root)
            wait(50)
            compare(root.Window.activeFocusItem.objectName, "name-field")
        }

        function test_keys_activate_the_focused_action_data() {
            return [
                { tag: "Return", key: Qt.Key_Return },
                { tag: "Enter", key: Qt.Key_Enter },
                { tag: "Space", key: Qt.Key_Space },
            ]
        }
        function test_keys_activate_the_focused_action(data) {
            themeSwitch.look(false)
            const dialog = createTemporaryObject(confirmDialog, root)
            const confirm = findChild(dialog, "confirm")
            tryVerify(() => confirm.activeFocus)
            const spy = createTemporaryObject(clickSpy, root, { target: confirm })
            keyClick(data.key)
            compare(spy.count, 1)
        }

        // The liquid bar keeps the given order: the harmless action on the
        // left, the last one at the right edge.
        function test_liquid_actions_keep_their_order() {
            themeSwitch.look(true)
            const dialog = createTemporaryObject(confirmDialog, root)
            const cancel = findChild(dialog, "cancel")
            const confirm = findChild(dialog, "confirm")
            const at = item => item.mapToItem(dialog, 0, 0)
            tryVerify(() => at(confirm).x > 0 && at(cancel).x + cancel.width <= at(confirm).x, 2000,
                      "Cancel is drawn after Stop")
            compare(at(cancel).y, at(confirm).y)
            fuzzyCompare(at(confirm).x + confirm.width, dialog.width - 20, 1)
        }

        function test_frosted_destructive_primary_is_red() {
            themeSwitch.look(false)
            const dialog = createTemporaryObject(destructiveDialog, root)
            const del = findChild(dialog, "delete")
            verify(del.themed)
            compare(del.contentItem.color, "#ff8f8f")
            fuzzyCompare(del.background.color.a, 0.16, 0.01)
            themeSwitch.look(true)
            verify(!del.themed)
        }
    }
}
