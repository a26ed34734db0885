import QtQuick
import QtQuick.Controls
import Tavro.Theme
import "qrc:/tavro/video_controls"

// The context menu of an item, opened below its card: one 48-high entry per
// action (icon, then label). `chosen` gives the entry's action name.
Menu {
    id: menu

    property var entries: []
    signal chosen(string action)

    objectName: "media-context-menu"
    // Wide enough for the longest label beside its icon (measured without
    // writing to anything, so the width depends on the entries alone).
    width: {
        let widest = 0
        for (const entry of entries) widest = Math.max(widest, metrics.advanceWidth(entry.label))
        return Math.max(200, widest + 18 + 12 + 48)
    }

    FontMetrics { id: metrics; font: Theme.text.bodyMedium.font }

    // Below `anchor`, its left edge aligned; nothing without a laid-out anchor.
    function openBelow(anchor, entries) {
        if (!anchor || anchor.width <= 0 || anchor.height <= 0 || entries.length === 0) return false
        menu.entries = entries
        menu.popup(anchor, 0, anchor.height)
        return true
    }

    Instantiator {
        model: menu.entries
        delegate: MenuItem {
            required property var modelData
            objectName: modelData.key
            height: 48
            contentItem: Row {
                spacing: 12
                Glyph {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18; height: 18
                    name: modelData.icon
                    color: Theme.palette.textSecondary
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    font: Theme.text.bodyMedium.font
                    text: modelData.label
                    textFormat: Text.PlainText
                    color: Theme.palette.textPrimary
                }
            }
            onTriggered: menu.chosen(modelData.action)
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
}
