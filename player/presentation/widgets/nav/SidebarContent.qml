import QtQuick
import QtQuick.Controls
import Tavro.Shell
import Tavro.Status
import "sidebar_row_metrics.js" as RowMetrics

// The app's own sidebar: header (outside the rail), the source switcher, the
// rows of the location (search on top, the rest scrolling, downloads and
// settings at the bottom), or, while editing, the editing column.
FocusScope {
    id: content

    property string location: "/"
    property bool rail: false
    property bool railExpanded: false
    property Component footer: null

    signal navigate(string location)
    signal sourceNavigate(string location)
    signal newFilter()
    signal editFilter(string id)

    readonly property bool editing: sidebar.editing
    // The row of the current location (none while no row is selected).
    property Item selectedRow: null

    function focusFirstRow() {
        for (let i = 0; i < top.children.length; ++i) {
            const row = top.children[i]
            if (!row.visible || !row.activeFocusOnTab) continue
            row.forceActiveFocus(Qt.TabFocusReason)
            return row.activeFocus
        }
        return false
    }
    readonly property bool railMode: rail && !editing

    // Saved filters are named and edited in the filter editor's sheet.
    property FilterEditorSheet filterEditor: FilterEditorSheet {}
    onNewFilter: filterEditor.openNew(content)
    onEditFilter: (id) => filterEditor.openEdit(content, id)

    function noteSelected(row) {
        if (row.selected) content.selectedRow = row
        else if (content.selectedRow === row) content.selectedRow = null
    }

    NavPalette { id: colors }
    SidebarModel { id: sidebar; location: content.location }

    Column {
        id: head
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 12; rightMargin: 12 }
        spacing: 8
        topPadding: content.railMode ? 12 : 8

        Row {
            visible: !content.rail
            width: parent.width
            height: visible ? 44 : 0
            spacing: 8
            Text {
                objectName: "sidebar-header-title"
                text: "Tavro Player"
                color: colors.textPrimary
                font.pixelSize: 17
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - editButton.width - 8
            }
            ToolButton {
                id: editButton
                objectName: "sidebar-edit"
                text: "\u270e"
                ToolTip.text: l10n.messages.navEditSidebar
                ToolTip.visible: hovered
                palette.buttonText: sidebar.editing ? colors.primary : colors.textSecondary
                onClicked: sidebar.toggleEdit()
            }
        }

        SourceSwitcher {
            objectName: "source-switcher"
            width: parent.width
            location: content.location
            rail: content.railMode
            railExpanded: content.railExpanded
            onNavigate: loc => content.navigate(loc)
            onSwitchSource: loc => content.sourceNavigate(loc)
        }

        SidebarEditBar {
            visible: content.editing
            width: parent.width
            onDone: sidebar.exitEdit()
            onReset: resetDialog.open()
        }
    }

    // Not editing: the rows of the location.
    Item {
        visible: !content.editing
        anchors { left: parent.left; right: parent.right; top: head.bottom; bottom: parent.bottom; topMargin: 8 }

        Column {
            id: top
            anchors { left: parent.left; right: parent.right; leftMargin: 12; rightMargin: 12 }
            spacing: content.railMode ? 2 : 0
            Repeater { model: sidebar.topRows; delegate: entryRow }
        }

        ListView {
            id: middle
            objectName: "sidebar-rows"
            anchors { left: parent.left; right: parent.right; top: top.bottom; leftMargin: 12; rightMargin: 12 }
            // The free height between the rows on top and at the bottom.
            // When the rows need more, the list holds only as many whole
            // rows as fit and scrolls to the others: its edge never cuts a
            // row (a collapsed rail would show half an icon).
            readonly property real freeHeight: Math.max(0, bottomBlock.y - top.y - top.height)
            readonly property real rowPitch: RowMetrics.rowHeight(content.railMode) + spacing
            readonly property real rowsHeight: count * rowPitch - (count > 0 ? spacing : 0)
                                               + (footerItem ? footerItem.height : 0)
            height: rowsHeight <= freeHeight ? freeHeight
                                             : Math.max(0, Math.floor((freeHeight + spacing) / rowPitch) * rowPitch - spacing)
            clip: true
            spacing: content.railMode ? 2 : 0
            model: sidebar.middleRows
            delegate: entryRow
            boundsBehavior: Flickable.StopAtBounds
            // The rows draw their own selection and scroll into view as they
            // take focus: the list's unseen highlight, easing after the
            // current row's size whenever the rail or the drawer is resized,
            // would keep the window drawing for nothing.
            highlightFollowsCurrentItem: false
            footer: Column {
                width: middle.width
                Text {
                    visible: sidebar.allServers && !content.rail
                    text: l10n.messages.settingsServers
                    color: colors.textTertiary
                    font.pixelSize: 12
                    topPadding: 12
                    bottomPadding: 4
                }
                Repeater {
                    model: sidebar.servers
                    delegate: SidebarRow {
                        required property var modelData
                        objectName: modelData.key
                        width: middle.width
                        icon: "dns_outlined"
                        selectedIcon: "dns_rounded"
                        label: modelData.name
                        rail: content.railMode
                        railExpanded: content.railExpanded
                        badge: serverStatus.createObject(null, { location: "/s/" + modelData.sourceId })
                        onTapped: content.sourceNavigate(sidebar.selectServer(modelData.sourceId))
                    }
                }
            }
        }

        Column {
            id: bottomBlock
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 12; rightMargin: 12 }
            spacing: content.railMode ? 2 : 0

            SidebarRow {
                objectName: "sidebar-row-new-filter"
                visible: sidebar.showNewFilter
                width: parent.width
                icon: "add"
                selectedIcon: "add"
                label: content.railMode ? l10n.messages.navNewFilter : l10n.messages.navNewFilterPlus
                rail: content.railMode
                railExpanded: content.railExpanded
                onTapped: content.newFilter()
            }
            // Another source is added from here (the source picker offers it
            // only while there is more than one source to switch between).
            SidebarRow {
                objectName: "sidebar-row-add-source"
                width: parent.width
                icon: "add"
                selectedIcon: "add"
                label: l10n.messages.navAddServer
                rail: content.railMode
                railExpanded: content.railExpanded
                onTapped: content.navigate("/sources/add")
            }
            Loader { width: parent.width; sourceComponent: content.footer }
            Rectangle {
                x: 8
                width: parent.width - 16
                height: 1
                color: colors.dividerLine
            }
            Item { width: 1; height: content.railMode ? 8 : 4 }
            Repeater { model: sidebar.bottomRows; delegate: entryRow }
            Item { width: 1; height: content.railMode ? 16 : 8 }
        }
    }

    // Editing: search locked on top, the reorderable rows, the other locked rows.
    Item {
        visible: content.editing
        anchors { left: parent.left; right: parent.right; top: head.bottom; bottom: parent.bottom;
                  leftMargin: 12; rightMargin: 12; topMargin: 8 }

        Column {
            id: lockedTop
            width: parent.width
            Repeater { model: sidebar.topRows; delegate: lockedRow }
        }

        SidebarMiddleList {
            anchors { left: parent.left; right: parent.right; top: lockedTop.bottom; bottom: lockedBottom.top }
            rows: sidebar.editRows
            onReordered: (newIndex, oldIndex) => sidebar.reorder(newIndex, oldIndex)
            onRestore: id => sidebar.unhide(id)
        }

        Column {
            id: lockedBottom
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            Loader { width: parent.width; sourceComponent: content.footer }
            Rectangle { x: 8; width: parent.width - 16; height: 1; color: colors.dividerLine }
            Item { width: 1; height: 4 }
            Repeater { model: sidebar.bottomRows; delegate: lockedRow }
            Item { width: 1; height: 8 }
        }
    }

    Component {
        id: entryRow
        SidebarRow {
            required property var modelData
            required property int index
            objectName: modelData.key
            // A row the keyboard reaches scrolls into the list's view.
            onActiveFocusChanged: if (activeFocus && ListView.view) ListView.view.positionViewAtIndex(index, ListView.Contain)
            // A repeater's row leaves its column (parent null) as it goes.
            width: ListView.view ? ListView.view.width : parent ? parent.width : 0
            icon: modelData.icon
            selectedIcon: modelData.selectedIcon
            label: modelData.label
            selected: modelData.selected
            onSelectedChanged: content.noteSelected(this)
            Component.onCompleted: content.noteSelected(this)
            Component.onDestruction: if (content.selectedRow === this) content.selectedRow = null
            removable: modelData.removable
            canHide: modelData.removable
            canEdit: modelData.filter
            canDelete: modelData.filter
            rail: content.railMode
            railExpanded: content.railExpanded
            badge: modelData.settings ? settingsBadge.createObject(null, { location: content.location }) : null
            onTapped: content.navigate(modelData.route)
            onHideChosen: sidebar.hide(modelData.id)
            onEditChosen: content.editFilter(modelData.id)
            onDeleteChosen: if (sidebar.deleteFilter(modelData.id)) content.navigate("/")
        }
    }

    Component {
        id: lockedRow
        SidebarRow {
            required property var modelData
            objectName: modelData.key
            width: parent ? parent.width : 0
            icon: modelData.icon
            selectedIcon: modelData.selectedIcon
            label: modelData.label
            isEditing: true
            editingTrailing: Component { NavIcon { name: "lock"; size: 14; color: colors.textTertiary } }
        }
    }

    Component { id: settingsBadge; SettingsBadge {} }
    Component { id: serverStatus; ConnectionStatusDot {} }

    Dialog {
        id: resetDialog
        objectName: "sidebar-reset-dialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: l10n.messages.navResetSidebarTitle
        // The dialog is as wide as its text column; the wrapped text's own
        // implicit width (its unwrapped length, read again on every relayout)
        // would otherwise size the dialog from inside its own sizing.
        contentWidth: 320
        Label {
            width: 320
            wrapMode: Text.WordWrap
            text: l10n.messages.navResetSidebarBody
        }
        footer: DialogButtonBox {
            Button { text: l10n.messages.commonCancel; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button {
                objectName: "sidebar-reset-confirm"
                text: l10n.messages.commonReset
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: sidebar.resetToDefaults()
    }
}
