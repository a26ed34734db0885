import QtQuick
import QtQuick.Controls
import QtTest
import Tavro.Foundation

Item {
    id: root
    width: 400
    height: 300

    InheritedScope.values: ({ theme: "dark", navigator: "root" })

    Item {
        id: middle
        InheritedScope.values: ({ navigator: "shell" })

        Item {
            id: leaf
            property string seen: InheritedScope.inherited.navigator
            property string theme: InheritedScope.inherited.theme
        }

        Popup {
            id: popup
            Item {
                id: inPopup
                property string seen: InheritedScope.inherited.navigator
            }
        }
    }

    Item {
        id: elsewhere
        InheritedScope.values: ({ navigator: "elsewhere" })
    }

    TestCase {
        name: "InheritedScope"
        when: windowShown

        function test_nearestAncestorWins() {
            compare(leaf.seen, "shell")
            compare(leaf.theme, "dark")
        }

        function test_bindingsFollowChanges() {
            middle.InheritedScope.values = ({ navigator: "other" })
            compare(leaf.seen, "other")
            root.InheritedScope.values = ({ theme: "light" })
            compare(leaf.theme, "light")
            middle.InheritedScope.values = ({ navigator: "shell" })
            root.InheritedScope.values = ({ theme: "dark", navigator: "root" })
        }

        function test_reparentingFollowsTheNewAncestor() {
            leaf.parent = elsewhere
            compare(leaf.seen, "elsewhere")
            leaf.parent = middle
            compare(leaf.seen, "shell")
        }

        function test_popupContentsInheritFromThePopupsParent() {
            popup.open()
            tryCompare(popup, "opened", true)
            compare(inPopup.seen, "shell")
            popup.close()
        }
    }
}
