import QtQuick
import QtQuick.Shapes

// The host's own navigation, drawn beside App's view (sidebar) or over its
// bottom edge (tab bar). App's view is moved into `appPane` by the runner.
Item {
    id: host

    required property QtObject nav
    property alias appPane: pane

    readonly property bool sidebarMode: nav.mode === "sidebar"
    readonly property color ink: "#e6eaef"
    readonly property color muted: "#8a94a3"
    readonly property color accent: "#5b9bff"

    anchors.fill: parent

    Rectangle {
        id: sidebar
        objectName: "host-sidebar"
        visible: host.sidebarMode
        width: host.sidebarMode && !host.nav.collapsed ? 232 : 0
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        color: host.nav.background.a > 0 ? Qt.darker(host.nav.background, 1.25) : "#15191f"
        clip: true

        Flickable {
            anchors { fill: parent; topMargin: 12; bottomMargin: footerColumn.height + 12 }
            contentHeight: body.height
            clip: true

            Column {
                id: body
                width: parent.width

                Repeater {
                    model: host.nav.commands
                    delegate: HostRow {
                        required property var modelData
                        row: modelData
                        label: modelData.title + "…"
                        objectName: "host-command-" + modelData.id
                    }
                }

                Repeater {
                    model: host.nav.groups
                    delegate: Column {
                        required property var modelData
                        width: body.width

                        Text {
                            visible: modelData.title !== ""
                            text: modelData.title
                            color: host.muted
                            font.pixelSize: 11
                            font.bold: true
                            leftPadding: 16
                            topPadding: 12
                            bottomPadding: 4
                        }
                        Repeater {
                            model: modelData.rows
                            delegate: HostRow {
                                required property var modelData
                                row: modelData
                                objectName: "host-row-" + modelData.id
                            }
                        }
                    }
                }
            }
        }

        Column {
            id: footerColumn
            width: parent.width
            anchors { bottom: parent.bottom; bottomMargin: 12 }
            Repeater {
                model: host.nav.footer
                delegate: HostRow {
                    required property var modelData
                    row: modelData
                    objectName: "host-row-" + modelData.id
                }
            }
        }
    }

    Item {
        id: pane
        objectName: "host-app-pane"
        anchors { left: sidebar.right; right: parent.right; top: parent.top; bottom: parent.bottom }
    }

    Rectangle {
        id: tabBar
        objectName: "host-tab-bar"
        visible: !host.sidebarMode && !host.nav.collapsed
        height: visible ? 64 : 0
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        color: "#ee15191f"
        onHeightChanged: host.nav.reportBarHeight(height)
        Component.onCompleted: host.nav.reportBarHeight(height)

        Row {
            anchors.fill: parent
            Repeater {
                model: host.nav.tabs
                delegate: Item {
                    required property var modelData
                    objectName: "host-tab-" + modelData.id
                    width: tabBar.width / Math.max(1, host.nav.tabs.length)
                    height: tabBar.height
                    Text {
                        anchors.centerIn: parent
                        text: modelData.title
                        color: host.nav.selectedId === modelData.id ? host.accent : host.ink
                        font.pixelSize: 13
                        font.bold: host.nav.selectedId === modelData.id
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: host.nav.choose(modelData.id)
                    }
                }
            }
        }
    }

    component HostRow: Rectangle {
        id: rowItem
        property var row
        property string label: row ? row.title : ""
        readonly property bool selected: row && host.nav.selectedId === row.id
        width: parent ? parent.width : 0
        color: selected ? "#2a3a52" : (hover.containsMouse ? "#20262e" : "transparent")
        radius: 6
        opacity: row && row.enabled ? 1 : 0.45

        readonly property bool header: row !== undefined && row.initials !== undefined
        height: header ? 44 : 34

        // The server header's avatar: the name's initials in its colour.
        Rectangle {
            id: avatar
            visible: rowItem.header
            anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
            width: 28; height: 28; radius: 14
            color: rowItem.header ? rowItem.row.avatar : "transparent"
            Text {
                anchors.centerIn: parent
                text: rowItem.header ? rowItem.row.initials : ""
                color: "white"
                font.pixelSize: 11
            }
        }
        Text {
            anchors {
                left: rowItem.header ? avatar.right : parent.left
                leftMargin: rowItem.header ? 8 : 16
                verticalCenter: parent.verticalCenter
            }
            text: rowItem.label
            color: rowItem.selected ? host.accent : host.ink
            font.pixelSize: 14
        }
        // Up and down: the row switches servers.
        Shape {
            id: chevron
            visible: rowItem.header
            anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
            width: 8; height: 12
            ShapePath {
                strokeColor: host.muted
                strokeWidth: 1.5
                fillColor: "transparent"
                PathPolyline { path: [Qt.point(0, 4), Qt.point(4, 0), Qt.point(8, 4)] }
            }
            ShapePath {
                strokeColor: host.muted
                strokeWidth: 1.5
                fillColor: "transparent"
                PathPolyline { path: [Qt.point(0, 8), Qt.point(4, 12), Qt.point(8, 8)] }
            }
        }
        MouseArea {
            id: hover
            anchors.fill: parent
            hoverEnabled: true
            onClicked: host.nav.choose(rowItem.row.id)
        }
    }
}
