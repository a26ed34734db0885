import QtQuick
import QtQuick.Controls
import Vitreon

// The compact layout's drawer: the full sidebar (header, switcher, rows).
// Floating form, a glass panel inset from the window's edges, when liquid
// glass runs; else edge to edge with rounded trailing corners.
Drawer {
    id: drawer

    property string location: "/"
    property bool floating: Glass.liquid && LiquidGlassSupport.available
    // The toolkit's dim unless the shell gives the rail's scrim.
    property color scrimColor: Qt.rgba(0, 0, 0, 0.5)

    // Row navigation (the shell closes the drawer first) and navigation after
    // a source switch (the drawer stays open).
    signal navigate(string location)
    signal sourceNavigate(string location)

    NavPalette { id: colors }

    readonly property real inset: floating ? 16 : 0

    objectName: "mobile-drawer"
    edge: Qt.LeftEdge
    width: Math.min(320, (parent ? parent.width : 320) * 0.85)
    height: parent ? parent.height : 0
    Overlay.modal: Rectangle { color: drawer.scrimColor }
    padding: 0
    leftPadding: inset
    topPadding: inset
    bottomPadding: inset

    background: Item {
        // Floating: the margin around the panel closes the drawer.
        TapHandler {
            objectName: "mobile-drawer-margin"
            enabled: drawer.floating
            onTapped: drawer.close()
        }

        Item {
            id: panelArea
            anchors { fill: parent; leftMargin: drawer.inset; topMargin: drawer.inset; bottomMargin: drawer.inset }
            // Edge to edge the leading corners are square: the panel reaches
            // past the window's edge and is clipped there.
            clip: !drawer.floating
            GlassSurface {
                objectName: "mobile-drawer-glass"
                x: drawer.floating ? 0 : -radius
                width: parent.width - x
                height: parent.height
                radius: 22
                tint: "surface"
                fillOpacity: colors.highContrast ? 0.96 : 0.8
                liquidOpacity: colors.highContrast ? 0.96 : 0.8
                borderWidth: drawer.floating ? 1 : 0
                borderColor: Qt.rgba(1, 1, 1, 0.08)
                shadows: drawer.floating ? [{ color: Qt.rgba(0, 0, 0, 0.1), x: 0, y: 4, blur: 16 }] : []
                // Taps on the panel stay on it.
                MouseArea { anchors.fill: parent; enabled: drawer.floating }
            }
        }
    }

    contentItem: SidebarContent {
        objectName: "mobile-drawer-content"
        location: drawer.location
        onNavigate: loc => drawer.navigate(loc)
        onSourceNavigate: loc => drawer.sourceNavigate(loc)
    }
}
