import QtQuick
import QtQuick.Controls

// A row of the collapsible rail: a 48 × 48 tile, then a label that fades in
// as the rail expands.
Item {
    id: entry

    property bool expanded: false
    property string tooltip
    property string label
    property bool selected: false
    property Item tile: null
    property Component trailing: null

    signal tapped()

    NavPalette { id: colors }

    implicitHeight: 48

    Rectangle {
        id: tileBox
        width: 48; height: 48
        radius: 12
        color: entry.selected ? Qt.rgba(1, 1, 1, 0.18) : "transparent"
        border.width: entry.selected ? 2 : 0
        border.color: colors.primary
        children: entry.tile ? [entry.tile] : []
        onChildrenChanged: if (entry.tile) entry.tile.anchors.centerIn = tileBox

        ToolTip.visible: !entry.expanded && tileHover.hovered && entry.tooltip !== ""
        ToolTip.text: entry.tooltip
        HoverHandler { id: tileHover }
    }

    RailLabel {
        anchors { left: tileBox.right; leftMargin: 12; right: parent.right; verticalCenter: parent.verticalCenter }
        visibleLabel: entry.expanded
        Row {
            spacing: 8
            Text {
                text: entry.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 14
                font.weight: entry.selected ? Font.DemiBold : Font.Normal
                color: entry.selected ? colors.textPrimary : colors.textSecondary
                anchors.verticalCenter: parent.verticalCenter
            }
            Loader { sourceComponent: entry.trailing; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    TapHandler { onTapped: entry.tapped() }
}
