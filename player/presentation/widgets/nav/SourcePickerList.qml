import QtQuick
import QtQuick.Controls
import Tavro.Shell

// The rows of the source picker (sources grouped by account, All servers,
// adding and managing sources, hidden ones), over its model; the popover
// and the sheet show it alike.
ListView {
    id: list

    property string currentSourceId: ""
    readonly property alias pickerModel: pickerModel
    // The rows' own heights: the list sizes to its content.
    readonly property real rowsHeight: {
        let h = 0
        const rows = pickerModel.rows
        for (let i = 0; i < rows.length; ++i) h += rows[i].kind === "divider" ? 9 : (rows[i].kind === "account" ? 28 : 44)
        return h
    }

    // Keyboard focus on the current row (call once the list is laid out).
    function focusCurrent() {
        list.forceActiveFocus()
        if (pickerModel.focusRow < 0) return
        list.positionViewAtIndex(pickerModel.focusRow, ListView.Contain)
        const item = list.itemAtIndex(pickerModel.focusRow)
        if (item) item.rowItem.forceActiveFocus()
    }

    NavPalette { id: colors }
    SourcePickerModel { id: pickerModel; currentSourceId: list.currentSourceId }
    objectName: "source-picker"
    clip: true
    model: pickerModel.rows
    boundsBehavior: Flickable.StopAtBounds
    currentIndex: pickerModel.focusRow
    keyNavigationEnabled: true
    delegate: Item {
        required property var modelData
        property alias rowItem: row
        width: list.width
        height: modelData.kind === "divider" ? 9 : (modelData.kind === "account" ? 28 : 44)

        Rectangle {
            visible: modelData.kind === "divider"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 1
            color: colors.dividerLine
        }
        Text {
            visible: modelData.kind === "account"
            objectName: modelData.kind === "account" ? modelData.key : ""
            anchors { left: parent.left; leftMargin: 12; right: parent.right; verticalCenter: parent.verticalCenter }
            text: modelData.label || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: colors.textTertiary
            font.pixelSize: 12
        }
        SidebarRow {
            id: row
            visible: modelData.kind !== "divider" && modelData.kind !== "account"
            objectName: visible ? modelData.key : ""
            anchors.fill: parent
            icon: modelData.icon || ""
            selectedIcon: modelData.icon || ""
            label: modelData.label || ""
            selected: modelData.selected === true
            opacity: modelData.dimmed === true ? 0.5 : 1
            focus: modelData.index === pickerModel.focusRow
            onTapped: pickerModel.pick(modelData.index)
            Row {
                anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                spacing: 4
                NavIcon {
                    visible: modelData.locked === true
                    objectName: visible ? modelData.lockKey : ""
                    name: "lock"; size: 12; color: colors.textSecondary
                }
                Rectangle {
                    visible: modelData.kind === "source" && dot.color.a > 0
                    objectName: visible ? "source-status-" + modelData.sourceId : ""
                    width: 8; height: 8; radius: 4
                    color: dot.color
                    ToolTip.text: dot.tooltip
                    SourceStatusModel { id: dot; sourceId: modelData.kind === "source" ? modelData.sourceId : "" }
                }
            }
        }
    }
}
