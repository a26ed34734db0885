import QtQuick
import QtQuick.Controls
import Tavro.Shell

// The app's own bottom bar in the compact layout without a host bar: up to
// five equal items (Home, Movies, Shows, Downloads, Settings); long-pressing
// Home opens the library sheet.
Item {
    id: bar

    property string location: "/"
    signal navigate(string location)

    BottomNavModel { id: navModel; location: bar.location }
    readonly property bool compact: navModel.compactFor(row.width)

    implicitHeight: 72

    Rectangle {
        objectName: "bottom-nav"
        anchors { fill: parent; leftMargin: 12; rightMargin: 12; bottomMargin: 8 }
        radius: 24
        color: Qt.rgba(0.086, 0.106, 0.133, 0.7)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.2 * 0.4)

        Row {
            id: row
            anchors { fill: parent; margins: 4 }
            Repeater {
                model: navModel.items
                delegate: NavItem {
                    required property var modelData
                    objectName: modelData.key
                    width: row.width / Math.max(1, navModel.items.length)
                    height: row.height
                    icon: modelData.icon
                    selectedIcon: modelData.selectedIcon
                    label: modelData.label
                    selected: modelData.selected
                    compact: bar.compact
                    badgeLocation: modelData.settings ? bar.location : ""
                    hasLongPress: modelData.id === "home" && navModel.libraryItems.length > 0
                    onTapped: bar.navigate(modelData.route)
                    onLongPressed: sheet.open()
                }
            }
        }
    }

    LibrarySheet {
        id: sheet
        items: navModel.libraryItems
        onChosen: loc => bar.navigate(loc)
    }
}
