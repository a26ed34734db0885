import QtQuick
import QtQuick.Controls
import Vitreon

// The destinations and libraries the bottom bar has no room for, in a sheet
// from the bottom; choosing one closes the sheet first.
Popup {
    id: sheet
    property var items: []
    signal chosen(string location)

    parent: Overlay.overlay
    modal: true
    dim: true
    x: 0
    width: parent ? parent.width : 0
    y: parent ? parent.height - height : 0
    height: Math.min(parent ? parent.height * 0.8 : 0, column.implicitHeight + 24)
    padding: 12
    NavPalette { id: colors }
    background: GlassSurface {
        radius: 22
        squareBottom: true
        tint: "surface"
        fillOpacity: 0.92
        borderOpacity: 0.2
    }

    contentItem: Column {
        id: column
        spacing: 4
        Text {
            text: l10n.messages.navLibraries
            color: colors.textPrimary
            font.pixelSize: 17
            font.weight: Font.DemiBold
            bottomPadding: 8
        }
        Repeater {
            model: sheet.items
            delegate: SidebarRow {
                required property var modelData
                objectName: modelData.key
                width: column.width
                icon: modelData.icon
                selectedIcon: modelData.selectedIcon
                label: modelData.label
                onTapped: {
                    const route = modelData.route
                    sheet.close()
                    sheet.chosen(route)
                }
            }
        }
    }
}
