import QtQuick
import QtQuick.Controls
import Tavro.Shell
import Tavro.Toast
import Vitreon

// The app's own bottom bar in the compact layout without a host bar: up to
// five equal items (Home, Movies, Shows, Downloads, Settings); long-pressing
// Home opens the library sheet.
Item {
    id: bar

    property string location: "/"
    signal navigate(string location)

    NavPalette { id: colors }

    BottomNavModel { id: navModel; location: bar.location }
    readonly property bool compact: navModel.compactFor(row.width)

    implicitHeight: 72

    // Toasts keep clear of the dock.
    ToastObstruction {
        objectName: "bottom-nav"
        anchors { fill: parent; leftMargin: 12; rightMargin: 12; bottomMargin: 8 }
        edge: 1

        GlassSurface {
            anchors.fill: parent
            radius: 24
            tint: "surface"
            fillOpacity: 0.7
            liquidOpacity: 0.7
            borderWidth: 1
            borderColor: colors.withAlpha(colors.border, 0.2)
            shadows: [{ color: Qt.rgba(0, 0, 0, 0.1), x: 0, y: 4, blur: 16 }]
        }

        Row {
            id: row
            anchors { fill: parent; margins: 4 }
            Repeater {
                model: navModel.items
                delegate: NavItem {
                    required property var modelData
                    objectName: modelData.key
                    width: row ? row.width / Math.max(1, navModel.items.length) : 0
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
