import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Theme

// The header above a group of cards (the connections hub's, the backup
// section's): a small title, an optional hint and a control at its end.
Item {
    id: header
    property string title
    property string hint
    // The hint's key, for finding it.
    property string hintKey
    property alias trailing: trailingHolder.data
    readonly property bool hasTrailing: trailingHolder.visibleChildren.length > 0
    implicitHeight: Math.max(texts.implicitHeight, hasTrailing ? trailingHolder.height : 0) + 10

    ColumnLayout {
        id: texts
        x: 4
        y: header.hasTrailing ? Math.max(0, (trailingHolder.height - implicitHeight) / 2) : 0
        width: parent.width - 4 - (header.hasTrailing ? trailingHolder.width + 8 : 0)
                spacing: 3
        Label {
            objectName: "hub-section-title"
            text: header.title.toUpperCase()
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.DemiBold
            font.letterSpacing: 1.2
            color: Theme.palette.textTertiary
        }
        Label {
            objectName: header.hintKey
            visible: header.hint !== ""
            text: header.hint
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.palette.textSecondary
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
    Item {
        id: trailingHolder
        anchors.right: parent.right
        y: Math.max(0, (texts.implicitHeight - height) / 2)
        width: childrenRect.width
        height: childrenRect.height
    }
}
