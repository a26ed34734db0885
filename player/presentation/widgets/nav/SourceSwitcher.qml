import QtQuick
import QtQuick.Controls
import Tavro.Shell
import Vitreon

// The source the current page belongs to, at the top of the sidebar; opens
// the source picker. Inside the rail it is a 48 × 48 tile with the name's
// initial; elsewhere a header with icon, name and caption.
FocusScope {
    id: switcher

    property string location: "/"
    property bool rail: false
    property bool railExpanded: false

    signal navigate(string location)
    signal switchSource(string location)

    NavPalette { id: colors }
    SourceSwitcherModel { id: switcherModel; location: switcher.location }

    visible: switcherModel.shown
    implicitHeight: visible ? (rail ? 48 : 56) : 0
    activeFocusOnTab: visible

    function open() {
        if (!rules.showsRail(switcher.Window.width)) {
            openSheet()
            return
        }
        // In the collapsed rail only the tile shows: the picker opens beside it.
        const shownWidth = switcher.rail && !switcher.railExpanded ? 48 : switcher.width
        const anchor = switcher.mapToItem(null, 0, 0, shownWidth, switcher.height)
        const picker = pickerComponent.createObject(Overlay.overlay,
                                                    { currentSourceId: switcherModel.pickerCurrent(),
                                                      anchorRect: anchor,
                                                      alignment: GlassMath.emergenceAlignment(switcher) })
        picker.finished.connect(function(pickerModel) {
            finish(pickerModel)
            picker.destroy()
        })
        picker.open()
    }

    // Without the rail the picker is a glass sheet from the bottom.
    function openSheet() {
        sheetLauncher.handled = false
        sheetLauncher.sheet = GlassSheets.show(switcher, pickerSheet, { origin: switcher })
        if (!sheetLauncher.sheet) return
        sheetLauncher.sheet.finished.connect(function() {
            // Dismissed without a choice: the model answers none.
            if (!sheetLauncher.handled && sheetLauncher.list) sheetLauncher.list.pickerModel.dismiss()
            sheetLauncher.sheet = null
            sheetLauncher.list = null
        })
    }

    function sheetListReady(list) {
        sheetLauncher.list = list
        list.pickerModel.closed.connect(function() {
            if (sheetLauncher.handled) return
            sheetLauncher.handled = true
            finish(list.pickerModel)
            if (sheetLauncher.sheet) sheetLauncher.sheet.close()
        })
        Qt.callLater(list.focusCurrent)
    }

    function finish(pickerModel) {
        const outcome = switcherModel.applyFrom(pickerModel)
        if (outcome.action === "navigate") switcher.navigate(outcome.location)
        else if (outcome.action === "switch") switcher.switchSource(outcome.location)
    }

    ShellRules { id: rules }
    QtObject {
        id: sheetLauncher
        property var sheet: null
        property var list: null
        property bool handled: false
    }

    Component {
        id: pickerSheet
        SourcePickerList {
            width: parent ? parent.width : 0
            implicitHeight: Math.min(rowsHeight + 24, (switcher.Window.height || 800) * 0.8)
            topMargin: 8
            bottomMargin: 16
            currentSourceId: switcherModel.pickerCurrent()
            Component.onCompleted: switcher.sheetListReady(this)
        }
    }

    Component { id: pickerComponent; SourcePicker {} }

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            switcher.open()
            event.accepted = true
        }
    }

    // The header.
    Rectangle {
        objectName: "source-switcher-header"
        visible: !switcher.rail
        anchors.fill: parent
        radius: 12
        color: headerHover.hovered ? colors.hoverFill : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: l10n.messages.navSwitchServerCurrent(switcherModel.name)
        HoverHandler { id: headerHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: switcher.open() }

        Row {
            anchors { fill: parent; leftMargin: 8; rightMargin: 8 }
            spacing: 10
            Item {
                width: 26; height: 26
                anchors.verticalCenter: parent.verticalCenter
                NavIcon { anchors.centerIn: parent; name: switcherModel.kindIcon; color: colors.primary; size: 20 }
                Text {
                    visible: switcherModel.warning
                    text: "!"
                    color: colors.warningIcon
                    font.bold: true
                    anchors { right: parent.right; top: parent.top }
                }
                Rectangle {
                    visible: !switcherModel.warning && !switcherModel.allServers && status.color.a > 0
                    width: 8; height: 8; radius: 4
                    color: status.color
                    anchors { right: parent.right; top: parent.top }
                    SourceStatusModel { id: status; sourceId: switcherModel.sourceId }
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 26 - 10 - 24 - 10
                Text {
                    objectName: "source-switcher-header-name"
                    width: parent.width
                    text: switcherModel.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: colors.textPrimary
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Text {
                    visible: switcherModel.caption !== ""
                    width: parent.width
                    text: switcherModel.caption
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: switcherModel.warning ? colors.warningText : colors.textSecondary
                    font.pixelSize: 12
                }
            }
            NavIcon { name: "unfold"; color: colors.textSecondary; size: 16; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    // The rail form.
    RailEntry {
        visible: switcher.rail
        anchors.fill: parent
        expanded: switcher.railExpanded
        tooltip: switcherModel.name
        label: switcherModel.name
        Accessible.role: Accessible.Button
        Accessible.name: l10n.messages.navSwitchServer(switcherModel.name)
        onTapped: switcher.open()
        tile: Rectangle {
            objectName: "source-switcher-compact"
            width: 40; height: 40
            radius: 10
            color: Qt.rgba(1, 1, 1, 0.12)
            Text {
                objectName: "source-switcher-monogram"
                visible: text !== ""
                anchors.centerIn: parent
                text: switcherModel.initial
                textFormat: Text.PlainText
                color: colors.textPrimary
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            // A name without a letter (an address): a server.
            NavIcon {
                objectName: "source-switcher-server"
                visible: switcherModel.initial === ""
                anchors.centerIn: parent
                name: "dns"
                color: colors.textPrimary
                size: 20
            }
        }
    }
    Text {
        objectName: "source-switcher-rail-name"
        visible: false
        text: switcherModel.name
        textFormat: Text.PlainText
    }

    // Around the tile alone in the collapsed rail (see SidebarRow).
    Rectangle {
        objectName: "source-switcher-focus"
        width: switcher.rail && !switcher.railExpanded ? 48 : parent.width
        height: parent.height
        visible: switcher.activeFocus
        color: "transparent"
        radius: 12
        border.width: 2
        border.color: colors.focusRing
    }
}
