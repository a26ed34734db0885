import QtQuick
import QtQuick.Controls
import Vitreon

// The editing rows: a visible row drags by its handle at once (no long
// press); a hidden row keeps its place and offers a restore button. Dropping
// reports the row's final index and the index it started from.
ListView {
    id: list

    property var rows: []
    signal reordered(int newIndex, int oldIndex)
    signal restore(string id)

    NavPalette { id: colors }

    objectName: "sidebar-edit-list"
    clip: true
    // No highlight is shown: the list's unseen one, easing after the first
    // row's size whenever the rail or the drawer is resized, would keep the
    // window drawing for nothing.
    highlightFollowsCurrentItem: false
    interactive: !dragging
    model: ListModel { id: items }
    property bool dragging: false
    property int dragFrom: -1

    function load() {
        items.clear()
        for (let i = 0; i < rows.length; ++i) items.append({ rowId: rows[i].id, rowLabel: rows[i].label,
                                                             rowIcon: rows[i].icon, rowHidden: rows[i].hidden })
    }
    onRowsChanged: if (!dragging) load()
    Component.onCompleted: load()

    moveDisplaced: Transition { NumberAnimation { properties: "y"; duration: Motion.reduced ? 0 : 120 } }

    delegate: Item {
        id: slot
        required property int index
        required property string rowId
        required property string rowLabel
        required property string rowIcon
        required property bool rowHidden
        width: list.width
        height: 44

        SidebarRow {
            id: row
            objectName: "sidebar-edit-row-" + slot.rowId
            width: slot.width
            height: 44
            icon: slot.rowIcon
            selectedIcon: slot.rowIcon
            label: slot.rowLabel
            isEditing: true
            isHidden: slot.rowHidden
            removable: true
            editingTrailing: slot.rowHidden ? restoreButton : handle
        }

        Component {
            id: restoreButton
            ToolButton {
                objectName: "sidebar-edit-restore-" + slot.rowId
                text: "\u271a"
                palette.buttonText: colors.primary
                height: 44
                ToolTip.text: l10n.messages.navRestoreRow(slot.rowLabel)
                ToolTip.visible: hovered
                onClicked: list.restore(slot.rowId)
            }
        }
        Component {
            id: handle
            Text {
                objectName: "sidebar-edit-handle-" + slot.rowId
                text: "\u2807"
                color: colors.textSecondary
                font.pixelSize: 18
                width: 28; height: 44
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                DragHandler {
                    target: null
                    yAxis.enabled: true
                    xAxis.enabled: false
                    dragThreshold: 0
                    onActiveChanged: {
                        if (active) {
                            list.dragging = true
                            list.dragFrom = slot.index
                        } else {
                            const from = list.dragFrom
                            const to = slot.index
                            list.dragging = false
                            list.dragFrom = -1
                            if (from >= 0 && from !== to) list.reordered(to, from)
                        }
                    }
                    onTranslationChanged: {
                        if (!active) return
                        const point = list.contentItem.mapFromItem(null, centroid.scenePosition.x,
                                                                   centroid.scenePosition.y)
                        const target = Math.max(0, Math.min(items.count - 1, Math.floor(point.y / 44)))
                        if (target !== slot.index) items.move(slot.index, target, 1)
                    }
                }
            }
        }
    }
}
