import QtQuick
import QtQuick.Controls
import Tavro.Theme

// A small pill: a status dot or an icon, then a label. A dot wins over an icon.
Rectangle {
    id: chip
    property string label
    property color dotColor: "transparent"
    property bool hasDot: false
    property string icon
    implicitWidth: row.implicitWidth + 18
    implicitHeight: row.implicitHeight + 8
    radius: height / 2
    color: Qt.rgba(Theme.palette.surfaceHigh.r, Theme.palette.surfaceHigh.g, Theme.palette.surfaceHigh.b, 0.7)
    border.width: 1
    border.color: Theme.palette.border

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 0
        Rectangle {
            visible: chip.hasDot
            width: 7; height: 7; radius: 3.5
            anchors.verticalCenter: parent.verticalCenter
            color: chip.dotColor
        }
        Item { visible: chip.hasDot; width: 6; height: 1 }
        HubIcon {
            visible: !chip.hasDot && chip.icon !== ""
            name: chip.icon
            size: 13
            color: Theme.palette.textSecondary
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { visible: !chip.hasDot && chip.icon !== ""; width: 5; height: 1 }
        Label {
            text: chip.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.palette.textSecondary
        }
    }
}
