import QtQuick
import QtQuick.Shapes
import "qrc:/tavro/video_controls"

// The host's own navigation, drawn beside App's view (sidebar) or over its
// bottom edge (tab bar). App's view is moved into `appPane` by the runner.
//
// The sidebar is the outline of `nav.outline` and a footer list below a
// separator, split from App's view by a divider the user drags (`nav.split`
// keeps the width and whether the sidebar is collapsed). No click or key
// moves the highlight: the outline reports the row and App answers with the
// row to highlight.
//
// App's now-playing accessory (its cast) shows as a strip along the bottom:
// under App's view beside the sidebar, above the tabs in the tab bar. A
// click on it or on its play/pause button is reported to App.
Item {
    id: host

    required property QtObject nav
    property alias appPane: pane

    readonly property bool sidebarMode: nav.mode === "sidebar"
    readonly property QtObject outline: nav.outline
    readonly property QtObject split: nav.split
    readonly property color ink: "#e6eaef"
    readonly property color muted: "#8a94a3"
    readonly property color dimmed: "#5d6470"
    readonly property color accent: "#5b9bff"
    readonly property int rowHeight: 30
    readonly property bool fullScreen: Window.window !== null && Window.window.visibility === Window.FullScreen
    // Each click and key press is one gesture, reported at most once.
    property int gestures: 0

    anchors.fill: parent
    onWidthChanged: if (host.sidebarMode && host.split) host.split.fitWindowWidth(width)

    Rectangle {
        id: sidebar
        objectName: "host-sidebar"
        visible: host.sidebarMode && !host.split.collapsed
        width: visible ? Math.min(host.split.sidebarWidth, Math.max(0, host.width - host.split.minimumContentWidth)) : 0
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        color: host.nav.background.a > 0 ? Qt.darker(host.nav.background, 1.25) : "#15191f"
        clip: true

        ListView {
            id: mainList
            objectName: "host-outline"
            anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 44; bottom: separator.top }
            leftMargin: 8
            rightMargin: 8
            clip: true
            model: host.sidebarMode ? host.outline.rows : null
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            delegate: OutlineRow { list: mainList; footer: false }
            Keys.onUpPressed: host.outline.proposeStep(false, -1, "key " + (++host.gestures))
            Keys.onDownPressed: host.outline.proposeStep(false, 1, "key " + (++host.gestures))
        }

        Rectangle {
            id: separator
            height: 1
            color: "#2a3038"
            anchors { left: parent.left; right: parent.right; leftMargin: 12; rightMargin: 12
                      bottom: footerList.top; bottomMargin: 4 }
        }

        ListView {
            id: footerList
            objectName: "host-footer"
            // Exactly as tall as its rows: it never scrolls.
            height: count * host.rowHeight
            interactive: false
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: 6
                      leftMargin: 8; rightMargin: 8 }
            model: host.sidebarMode ? host.outline.footerRows : null
            keyNavigationEnabled: false
            delegate: OutlineRow { list: footerList; footer: true }
            Keys.onUpPressed: host.outline.proposeStep(true, -1, "key " + (++host.gestures))
            Keys.onDownPressed: host.outline.proposeStep(true, 1, "key " + (++host.gestures))
        }
    }

    // The divider: dragged within the sidebar's bounds, App keeping its
    // minimum width.
    MouseArea {
        id: divider
        objectName: "host-divider"
        visible: sidebar.visible
        width: 6
        x: sidebar.width - 3
        anchors { top: parent.top; bottom: parent.bottom }
        cursorShape: Qt.SplitHCursor
        property real pressX: 0
        property real pressWidth: 0
        onPressed: (mouse) => { pressX = mapToItem(host, mouse.x, 0).x; pressWidth = sidebar.width }
        onPositionChanged: (mouse) => {
            if (!pressed) return
            const w = pressWidth + mapToItem(host, mouse.x, 0).x - pressX
            host.split.sidebarWidth = Math.min(w, host.width - host.split.minimumContentWidth)
        }
        Rectangle { x: 2; width: 1; height: parent.height; color: "#0b0b0c" }
    }

    Item {
        id: pane
        objectName: "host-app-pane"
        anchors { left: sidebar.right; right: parent.right; top: parent.top
                  bottom: host.sidebarMode ? accessory.top : parent.bottom }
    }

    Rectangle {
        id: accessory
        objectName: "host-accessory"
        readonly property var value: host.nav.accessory
        readonly property bool present: value.title !== undefined
        // Shown with the host's navigation: App hides both while a page of
        // its own covers the window.
        visible: present && (host.sidebarMode ? !host.split.forcedCollapsed : !host.nav.collapsed)
        height: visible ? 56 : 0
        anchors { left: host.sidebarMode ? sidebar.right : parent.left; right: parent.right
                  bottom: host.sidebarMode ? parent.bottom : tabBar.top }
        color: accessoryArea.containsMouse ? "#f2232a33" : "#f21b2027"
        Rectangle { width: parent.width; height: 1; color: "#2a3038" }

        MouseArea {
            id: accessoryArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: host.nav.tapAccessory()
        }

        Item {
            id: artwork
            x: 12
            width: 36; height: 36
            anchors.verticalCenter: parent.verticalCenter
            Rectangle { anchors.fill: parent; radius: 6; color: "#2a313b" }
            Image {
                id: artworkImage
                anchors.fill: parent
                source: accessory.value.artwork || ""
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                visible: status === Image.Ready
            }
            Glyph {
                visible: !artworkImage.visible && name !== ""
                anchors.centerIn: parent
                width: 22; height: 22
                name: accessory.value.glyph || ""
                color: host.accent
            }
        }

        Column {
            anchors { left: artwork.right; leftMargin: 10; right: playPause.left; rightMargin: 10
                      verticalCenter: parent.verticalCenter }
            Text {
                objectName: "host-accessory-title"
                width: parent.width
                text: accessory.value.title || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: host.ink
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "host-accessory-subtitle"
                width: parent.width
                visible: text !== ""
                text: accessory.value.subtitle || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: host.muted
                font.pixelSize: 12
            }
        }

        // Play/pause, only when App gives the accessory one.
        Rectangle {
            id: playPause
            objectName: "host-accessory-play-pause"
            readonly property bool shown: accessory.value.playing === true || accessory.value.playing === false
            visible: shown
            width: shown ? 36 : 0; height: 36; radius: 18
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            color: playPauseArea.containsMouse ? "#3a4a62" : "#2a313b"
            Glyph {
                objectName: accessory.value.playing === true ? "host-accessory-pause" : "host-accessory-play"
                anchors.centerIn: parent
                width: 20; height: 20
                name: accessory.value.playing === true ? "pause" : "play"
                color: host.ink
            }
            MouseArea {
                id: playPauseArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: host.nav.toggleAccessoryPlayback()
            }
        }
    }

    // Shows and hides the sidebar; hidden while App hides the chrome.
    Rectangle {
        id: toggle
        objectName: "host-sidebar-toggle"
        visible: host.sidebarMode && !host.split.forcedCollapsed && !host.fullScreen
        x: 10; y: 8
        width: 28; height: 28; radius: 6
        color: toggleArea.containsMouse ? "#2a313b" : "transparent"
        onVisibleChanged: report()
        Component.onCompleted: report()
        function report() { if (host.sidebarMode) host.split.toggleRightEdge = visible ? x + width : 0 }
        Shape {
            anchors.centerIn: parent
            width: 16; height: 12
            ShapePath {
                strokeColor: host.ink; strokeWidth: 1.5; fillColor: "transparent"
                PathPolyline { path: [Qt.point(0, 0), Qt.point(16, 0), Qt.point(16, 12), Qt.point(0, 12), Qt.point(0, 0)] }
            }
            ShapePath {
                strokeColor: host.ink; strokeWidth: 1.5
                PathPolyline { path: [Qt.point(5.5, 0), Qt.point(5.5, 12)] }
            }
        }
        MouseArea { id: toggleArea; anchors.fill: parent; hoverEnabled: true; onClicked: host.split.toggle() }
    }

    // The commands, on a secondary click in either list.
    Rectangle {
        id: commandMenu
        objectName: "host-command-menu"
        visible: false
        z: 10
        width: 220
        height: commandColumn.height + 8
        radius: 8
        color: "#232830"
        border.color: "#3a414c"
        function openAt(item, px, py) {
            const p = item.mapToItem(host, px, py)
            x = Math.min(p.x, host.width - width)
            y = Math.min(p.y, host.height - height)
            visible = true
        }
        Column {
            id: commandColumn
            y: 4
            width: parent.width
            Repeater {
                model: host.sidebarMode ? host.outline.commands : []
                delegate: Rectangle {
                    required property var modelData
                    objectName: "host-command-" + modelData.id
                    width: commandColumn.width
                    height: 28
                    color: commandArea.containsMouse && modelData.enabled ? "#2f5fb3" : "transparent"
                    Text {
                        anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                        text: modelData.title
                        textFormat: Text.PlainText
                        color: modelData.enabled ? host.ink : host.dimmed
                        font.pixelSize: 13
                    }
                    MouseArea {
                        id: commandArea
                        anchors.fill: parent
                        hoverEnabled: true
                        // A disabled command takes its click and does nothing.
                        onClicked: if (modelData.enabled) {
                            commandMenu.visible = false
                            host.outline.perform(modelData.id)
                        }
                    }
                }
            }
        }
    }
    MouseArea {
        // A click anywhere else closes the menu.
        anchors.fill: parent
        visible: commandMenu.visible
        z: 9
        acceptedButtons: Qt.AllButtons
        onPressed: commandMenu.visible = false
    }

    Rectangle {
        id: tabBar
        objectName: "host-tab-bar"
        visible: !host.sidebarMode && !host.nav.collapsed
        height: visible ? 64 : 0
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        color: "#ee15191f"
        // App's pages end above the tabs and the accessory over them.
        readonly property real covers: height + (host.sidebarMode ? 0 : accessory.height)
        onCoversChanged: if (!host.sidebarMode) host.nav.reportBarHeight(covers)
        Component.onCompleted: if (!host.sidebarMode) host.nav.reportBarHeight(covers)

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
                        textFormat: Text.PlainText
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

    // One entry of either list: a group header, a row, or the server header.
    component OutlineRow: Item {
        id: entry
        required property int index
        required property string kind
        required property string rowId
        required property string title
        required property string glyph
        required property string badge
        required property bool enabled
        required property bool expanded
        required property int depth
        required property string initials
        required property color avatar
        property ListView list
        property bool footer

        readonly property bool selected: list && index === list.model.highlighted
        objectName: kind === "group" ? "host-group-" + title : "host-row-" + rowId
        width: list ? list.width - list.leftMargin - list.rightMargin : 0
        height: kind === "header" ? 44 : kind === "group" ? 28 : host.rowHeight

        Rectangle {
            anchors.fill: parent
            radius: 6
            visible: entry.selected || (area.containsMouse && entry.kind !== "group" && entry.enabled)
            color: entry.selected ? "#2a3a52" : "#20262e"
        }

        // Group header: its title and an arrow that opens and closes it.
        Text {
            visible: entry.kind === "group"
            anchors { left: parent.left; leftMargin: 6; verticalCenter: parent.verticalCenter }
            text: entry.title
            textFormat: Text.PlainText
            color: host.muted
            font.pixelSize: 11
            font.bold: true
        }
        Text {
            visible: entry.kind === "group"
            anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
            text: entry.expanded ? "\u25be" : "\u25b8"
            color: host.muted
            font.pixelSize: 11
        }

        // Row: App's icon for its symbol (a circle where App has none), the
        // title and the badge.
        Item {
            id: icon
            visible: entry.kind === "row"
            x: 2 + entry.depth * 8
            width: 18; height: 18
            anchors.verticalCenter: parent.verticalCenter
            opacity: entry.enabled ? 1.0 : 0.4
            Glyph {
                visible: entry.glyph !== ""
                anchors.fill: parent
                name: entry.glyph
                color: entry.selected ? host.accent : host.ink
            }
            Rectangle {
                visible: entry.glyph === ""
                anchors.centerIn: parent
                width: 14; height: 14; radius: 7
                color: "transparent"
                border.color: entry.selected ? host.accent : host.ink
                border.width: 1.5
            }
        }
        Text {
            id: rowTitle
            visible: entry.kind === "row"
            anchors { left: icon.right; leftMargin: 6; right: badgeText.left; rightMargin: 6
                      verticalCenter: parent.verticalCenter }
            text: entry.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: !entry.enabled ? host.dimmed : entry.selected ? host.accent : host.ink
            font.pixelSize: 14
        }
        Text {
            id: badgeText
            visible: entry.kind === "row" && entry.badge !== ""
            anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
            width: visible ? implicitWidth : 0
            text: entry.badge
            textFormat: Text.PlainText
            color: host.muted
            font.pixelSize: 12
        }

        // Server header: the avatar with the name's initials, the name, and
        // the up-and-down chevron of a switcher.
        Item {
            visible: entry.kind === "header"
            anchors.fill: parent
            opacity: entry.enabled ? 1.0 : 0.5
            Rectangle {
                id: avatarCircle
                x: 2
                width: 28; height: 28; radius: 14
                anchors.verticalCenter: parent.verticalCenter
                color: entry.avatar
                Text {
                    objectName: "host-header-initials"
                    anchors.centerIn: parent
                    text: entry.initials
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
            }
            Text {
                anchors { left: avatarCircle.right; leftMargin: 8; right: chevron.left; rightMargin: 6
                          verticalCenter: parent.verticalCenter }
                text: entry.title
                textFormat: Text.PlainText
                color: entry.enabled ? host.ink : host.dimmed
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Shape {
                id: chevron
                anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
                width: 8; height: 12
                ShapePath {
                    strokeColor: host.muted; strokeWidth: 1.5; fillColor: "transparent"
                    PathPolyline { path: [Qt.point(0, 4), Qt.point(4, 0), Qt.point(8, 4)] }
                }
                ShapePath {
                    strokeColor: host.muted; strokeWidth: 1.5; fillColor: "transparent"
                    PathPolyline { path: [Qt.point(0, 8), Qt.point(4, 12), Qt.point(8, 8)] }
                }
            }
        }

        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: (mouse) => {
                entry.list.forceActiveFocus()
                if (mouse.button === Qt.RightButton) {
                    if (host.outline.commands.length > 0) commandMenu.openAt(entry, mouse.x, mouse.y)
                    return
                }
                if (entry.kind === "group") {
                    host.outline.setExpanded(entry.index, !entry.expanded)
                    return
                }
                host.outline.propose(entry.footer, entry.index, "click " + (++host.gestures))
            }
        }
    }
}
