import QtQuick
import QtQuick.Controls

// The compact layout's drawer: the full sidebar (header, switcher, rows).
// Floating form with glass inset from the edges when liquid glass runs, else
// edge to edge with rounded trailing corners.
Drawer {
    id: drawer

    property string location: "/"
    property bool floating: false
    property color scrimColor: Qt.rgba(0, 0, 0, 0.55)

    // Row navigation (the shell closes the drawer first) and navigation after
    // a source switch (the drawer stays open).
    signal navigate(string location)
    signal sourceNavigate(string location)

    objectName: "mobile-drawer"
    edge: Qt.LeftEdge
    width: Math.min(320, (parent ? parent.width : 320) * 0.85)
    height: parent ? parent.height : 0
    Overlay.modal: Rectangle { color: drawer.scrimColor }

    background: Item {
        Rectangle {
            anchors { fill: parent; leftMargin: drawer.floating ? 16 : 0; topMargin: drawer.floating ? 16 : 0;
                      bottomMargin: drawer.floating ? 16 : 0 }
            radius: 22
            color: Qt.rgba(0.086, 0.106, 0.133, 0.8)
            border.width: drawer.floating ? 1 : 0
            border.color: Qt.rgba(1, 1, 1, 0.08)
            // Square leading corners edge to edge.
            Rectangle {
                visible: !drawer.floating
                width: parent.radius; height: parent.height
                color: parent.color
            }
        }
    }

    contentItem: SidebarContent {
        objectName: "mobile-drawer-content"
        location: drawer.location
        anchors { fill: parent; leftMargin: drawer.floating ? 16 : 0; topMargin: drawer.floating ? 16 : 0;
                  bottomMargin: drawer.floating ? 16 : 0 }
        onNavigate: loc => drawer.navigate(loc)
        onSourceNavigate: loc => drawer.sourceNavigate(loc)
    }
}
