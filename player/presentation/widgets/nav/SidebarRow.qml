import QtQuick
import QtQuick.Controls
import Vitreon
import "sidebar_row_metrics.js" as RowMetrics

// One row of the app's navigation lists. The list form highlights, hovers and
// offers an overflow menu (hide, edit, delete) when removable; inside the
// collapsible rail (rail: true) it is a 48 × 48 tile with a label that the
// expanded rail reveals.
FocusScope {
    id: row

    property string icon
    property string selectedIcon
    property string label
    property bool selected: false
    property bool removable: false
    property bool canHide: false
    property bool canEdit: false
    property bool canDelete: false
    property bool isEditing: false
    property bool isHidden: false
    property Component editingTrailing: null
    property bool rail: false
    property bool railExpanded: false
    property Item badge: null

    signal tapped()
    signal hideChosen()
    signal editChosen()
    signal deleteChosen()

    property bool hovered: hover.hovered
    property bool menuRevealed: false
    readonly property bool locked: isEditing && !removable
    readonly property bool muted: isHidden || locked
    readonly property bool showMenu: !removable || isEditing ? false : (hovered || menuRevealed)

    NavPalette { id: colors }

    implicitWidth: 240
    implicitHeight: RowMetrics.rowHeight(rail)
    activeFocusOnTab: !isEditing

    Keys.onPressed: event => {
        if (!row.isEditing && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                               || event.key === Qt.Key_Space || event.key === Qt.Key_Select)) {
            row.tapped()
            event.accepted = true
        }
    }

    HoverHandler {
        id: hover
        cursorShape: row.locked ? Qt.ArrowCursor : Qt.PointingHandCursor
        onHoveredChanged: if (!hovered) row.menuRevealed = false
    }
    // In the rail form the rail entry takes the taps (one tap, one move).
    TapHandler {
        enabled: !row.isEditing && !row.rail
        onTapped: row.tapped()
        onLongPressed: if (row.removable && !row.isEditing) row.menuRevealed = true
    }

    Rectangle {
        id: background
        anchors.fill: parent
        visible: !row.rail
        radius: 12
        color: row.selected ? colors.selectedFill
             : row.hovered ? colors.hoverFill : "transparent"
        Behavior on color { ColorAnimation { duration: Motion.reduced ? 0 : 200; easing.type: Easing.OutCubic } }
    }

    // The list form.
    Row {
        visible: !row.rail
        anchors { left: parent.left; leftMargin: 12; right: parent.right; verticalCenter: parent.verticalCenter }
        spacing: 12

        Item {
            width: 26; height: 26
            anchors.verticalCenter: parent.verticalCenter
            NavIcon {
                anchors.centerIn: parent
                name: row.selected ? row.selectedIcon : row.icon
                color: row.muted ? colors.textTertiary : row.selected ? colors.primary
                     : row.hovered ? colors.textPrimary : colors.textSecondary
            }
            Item {
                anchors { right: parent.right; top: parent.top; rightMargin: -3; topMargin: -3 }
                width: 8; height: 8
                children: row.badge ? [row.badge] : []
            }
        }
        Text {
            width: parent.width - 26 - 12 - trailing.width - 12
            anchors.verticalCenter: parent.verticalCenter
            text: row.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 14
            font.weight: row.selected ? Font.DemiBold : Font.Normal
            font.strikeout: row.isHidden
            color: row.muted ? colors.textTertiary
                 : row.selected || row.hovered ? colors.textPrimary : colors.textSecondary
        }
        Item {
            id: trailing
            width: (row.isEditing || row.removable) ? 36 : 0
            height: 44
            Loader {
                anchors.centerIn: parent
                active: row.isEditing
                sourceComponent: row.editingTrailing
            }
            ToolButton {
                id: overflow
                objectName: "sidebar-row-overflow"
                anchors.centerIn: parent
                visible: !row.isEditing && row.removable
                opacity: row.showMenu ? 1 : 0
                enabled: row.showMenu
                focusPolicy: row.showMenu ? Qt.StrongFocus : Qt.NoFocus
                text: "\u22ee"
                onClicked: menu.popup()
                Menu {
                    id: menu
                    onClosed: row.menuRevealed = false
                    MenuItem {
                        text: l10n.messages.navRowHide
                        visible: row.canHide
                        height: visible ? implicitHeight : 0
                        onTriggered: { row.menuRevealed = false; row.hideChosen() }
                    }
                    MenuItem {
                        text: l10n.messages.commonEdit
                        visible: row.canEdit
                        height: visible ? implicitHeight : 0
                        onTriggered: { row.menuRevealed = false; row.editChosen() }
                    }
                    MenuItem {
                        text: l10n.messages.commonDelete
                        visible: row.canDelete
                        height: visible ? implicitHeight : 0
                        onTriggered: { row.menuRevealed = false; row.deleteChosen() }
                    }
                }
            }
        }
    }

    // The rail form.
    RailEntry {
        visible: row.rail
        anchors.fill: parent
        expanded: row.railExpanded
        tooltip: row.label
        label: row.label
        selected: row.selected
        onTapped: row.tapped()
        tile: NavIcon {
            name: row.selected ? row.selectedIcon : row.icon
            color: row.selected ? colors.textPrimary : colors.textSecondary
        }
    }

    // Around the tile alone while the rail is collapsed: the row is wider
    // than the rail then, and a ring around it would be cut off.
    Rectangle {
        objectName: "sidebar-row-focus"
        width: row.rail && !row.railExpanded ? 48 : parent.width
        height: parent.height
        visible: row.activeFocus
        color: "transparent"
        radius: 12
        border.width: 2
        border.color: colors.focusRing
    }
}
