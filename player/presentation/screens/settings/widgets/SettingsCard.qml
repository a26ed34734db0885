// Settings rows in one glass card, a hairline between every two shown rows
// (indented 16 px, never before the first or after the last).
import QtQuick
import QtQuick.Layouts
import Tavro.Theme
import Vitreon

Item {
    id: card

    default property alias rows: column.data
    // The y of each divider: above every shown row but the first. The rows
    // of a SettingsRowGroup count as rows of the card.
    readonly property var dividerYs: {
        const ys = []
        let first = true
        for (let i = 0; i < column.children.length; ++i) {
            const child = column.children[i]
            if (!child.visible) continue
            const rows = child.settingsRowGroup === true ? child.children : [child]
            for (let j = 0; j < rows.length; ++j) {
                const row = rows[j]
                if (!row.visible) continue
                if (!first) ys.push(row === child ? row.y : child.y + row.y)
                first = false
            }
        }
        return ys
    }

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    GlassSurface {
        anchors.fill: parent
        radius: 14
        hasColor: true
        color: Theme.palette.surfaceHighest
        fillOpacity: 0.55
        shadows: Theme.liquid ? [{ color: Qt.rgba(0, 0, 0, 0.04), x: 0, y: 8, blur: 15 }] : []
    }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top }
        spacing: 0
    }

    Repeater {
        model: card.dividerYs
        Rectangle {
            objectName: "settings-card-divider"
            x: 16
            y: modelData
            width: card.width - 16
            height: 1
            color: Theme.palette.divider
        }
    }

    // The outline is drawn over the rows.
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(Theme.palette.border.r, Theme.palette.border.g, Theme.palette.border.b, 0.6)
    }
}
