import QtQuick
import QtQuick.Controls
import Tavro.Shell
import Vitreon

// The list to choose a source from: a popover beside or below its anchor
// while the rail shows, else a sheet from the bottom. `finished` carries the
// model, whose choice is none when the picker was dismissed. The popover
// grows out of the control that opened it (`alignment`, its place in the
// window; the centre when there is none) in the liquid look, and only fades
// in the frosted look or when motion is reduced.
Popup {
    id: picker

    property string currentSourceId: ""
    property rect anchorRect: Qt.rect(0, 0, 0, 0)
    property point alignment: Qt.point(0, 0)
    property bool reducedMotion: Motion.reduced
    // The opening animation, 0 closed to 1 open.
    property real shown: 0
    property bool closing: false
    readonly property bool popover: rules.showsRail(parent ? parent.width : 0)

    signal finished(var pickerModel)

    NavPalette { id: colors }
    ShellRules { id: rules }
    SourcePickerModel { id: pickerModel; currentSourceId: picker.currentSourceId }

    readonly property rect placement: rules.popoverPlacement(anchorRect, parent ? parent.width : 0,
                                                             parent ? parent.height : 0)
    modal: !popover
    dim: !popover
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: popover ? placement.x : 0
    y: popover ? placement.y : (parent ? parent.height - height : 0)
    width: popover ? placement.width : (parent ? parent.width : 0)
    // The rows' own heights: the list sizes to its content.
    readonly property real rowsHeight: {
        let h = 0
        const rows = pickerModel.rows
        for (let i = 0; i < rows.length; ++i) h += rows[i].kind === "divider" ? 9 : (rows[i].kind === "account" ? 28 : 44)
        return h
    }
    height: popover ? Math.min(placement.height, rowsHeight + 16)
                    : Math.min(parent ? parent.height * 0.8 : 0, rowsHeight + 40)
    padding: 0

    enter: Transition { NumberAnimation { property: "shown"; from: 0; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "shown"; to: 0; duration: 150 } }
    onAboutToShow: closing = false
    onAboutToHide: closing = true

    background: Item {}

    onClosed: pickerModel.dismiss()
    Connections { target: pickerModel; function onClosed() { picker.close(); picker.finished(pickerModel) } }

    contentItem: GlassEmergence {
        alignment: picker.alignment
        progress: picker.shown
        closing: picker.closing
        reducedMotion: picker.reducedMotion || !picker.popover || !Glass.liquid

        GlassPopoverSurface {
            visible: picker.popover
            anchors.fill: parent
        }
        GlassSurface {
            visible: !picker.popover
            anchors.fill: parent
            radius: 22
            squareBottom: true
            tint: "surface"
            fillOpacity: 0.94
            borderWidth: 1
            borderColor: Qt.rgba(1, 1, 1, 0.08)
        }

        ListView {
            id: list
            objectName: "source-picker"
            anchors.fill: parent
            anchors.margins: 8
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
                            width: 8; height: 8; radius: 4
                            color: dot.color
                            ToolTip.text: dot.tooltip
                            SourceStatusModel { id: dot; sourceId: modelData.kind === "source" ? modelData.sourceId : "" }
                        }
                    }
                }
            }
        }
    }

    // Keyboard focus goes to the current row once the list is laid out.
    onOpened: Qt.callLater(function() {
        list.forceActiveFocus()
        if (pickerModel.focusRow >= 0) {
            list.positionViewAtIndex(pickerModel.focusRow, ListView.Contain)
            const item = list.itemAtIndex(pickerModel.focusRow)
            if (item) item.rowItem.forceActiveFocus()
        }
    })
}
