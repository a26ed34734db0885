import QtQuick
import QtQuick.Controls
import Vitreon

// One item of the bottom bar: icon over a label (no label when compact),
// highlighted when selected, pressing scales it to 0.92.
FocusScope {
    id: item

    property string icon
    property string selectedIcon
    property string label
    property bool selected: false
    property bool compact: false
    property bool hasLongPress: false
    property string badgeLocation: ""

    signal tapped()
    signal longPressed()

    NavPalette { id: colors }

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    ToolTip.visible: compact && hover.hovered
    ToolTip.text: label

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            item.tapped()
            event.accepted = true
        }
    }

    HoverHandler { id: hover }
    TapHandler {
        id: tap
        onTapped: item.tapped()
        onLongPressed: if (item.hasLongPress) item.longPressed()
    }

    Rectangle {
        anchors { fill: parent; margins: 2 }
        radius: 18
        color: item.selected ? colors.selectedFill : "transparent"
        scale: tap.pressed ? 0.92 : 1
        Behavior on scale { NumberAnimation { duration: Motion.reduced ? 0 : 200; easing.type: Easing.InOutCubic } }
        Behavior on color { ColorAnimation { duration: Motion.reduced ? 0 : 200 } }

        Column {
            anchors.centerIn: parent
            spacing: 4
            Item {
                width: 28; height: 24
                anchors.horizontalCenter: parent.horizontalCenter
                NavIcon {
                    anchors.centerIn: parent
                    name: item.selected ? item.selectedIcon : item.icon
                    size: 22
                    color: item.selected ? colors.primary : colors.textSecondary
                }
                SettingsBadge {
                    visible: item.badgeLocation !== ""
                    location: item.badgeLocation
                    anchors { right: parent.right; top: parent.top; rightMargin: -3; topMargin: -3 }
                }
            }
            Text {
                visible: !item.compact
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, item.width - 4)
                text: item.label
                textFormat: Text.PlainText
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                font.pixelSize: 11
                font.weight: item.selected ? Font.DemiBold : Font.Medium
                color: item.selected ? colors.primary : colors.textSecondary
                elide: Text.ElideRight
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        visible: item.activeFocus
        color: "transparent"
        radius: 18
        border.width: 2
        border.color: colors.focusRing
    }
}
