import QtQuick
import QtQuick.Controls
import QtTest

// The lists inside the style's dialogs and menus draw no highlight of their
// own, so none follows the current entry: an unseen highlight easing after
// the entry's size keeps the window drawing after every resize, whether the
// popup is open or not.
Item {
    id: root
    width: 600
    height: 400

    Component {
        id: buttonsComponent
        DialogButtonBox {
            width: 400
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { text: "Reset"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
    }
    Component {
        id: menuComponent
        Menu {
            width: 240
            MenuItem { text: "Details" }
            MenuItem { text: "Remove" }
        }
    }

    TestCase {
        name: "ItemLists"
        when: windowShown

        // The list's highlight takes the current entry's size only when it
        // follows that entry (at once when made, easing on every change).
        function verifyUnsized(list, what) {
            verify(list, what + ": no list")
            verify(list.currentItem, what + ": no current entry")
            const highlight = list.highlightItem
            verify(!highlight || (highlight.width === 0 && highlight.height === 0),
                   what + ": the highlight took the entry's size " + (highlight ? highlight.width : ""))
        }

        function test_dialog_buttons_move_no_highlight() {
            const box = createTemporaryObject(buttonsComponent, root)
            verify(box)
            verifyUnsized(box.contentItem, "made")
            box.width = 300
            verifyUnsized(box.contentItem, "resized")
        }

        function test_menus_move_no_highlight() {
            const menu = createTemporaryObject(menuComponent, root)
            verify(menu)
            verifyUnsized(menu.contentItem, "made")
            menu.width = 300
            verifyUnsized(menu.contentItem, "resized")
        }
    }
}
