import QtQuick
import QtQuick.Controls
import Tavro.Theme

// A compact text button for banners: the label in `color` on the colour at
// 20 %, dimmed while disabled; while `busy` a small spinner replaces the
// label and taps do nothing.
AbstractButton {
    id: button

    property color color: Theme.palette.primary
    property bool busy: false

    enabled: !busy
    // A busy button is disabled too, but its spinner shows in full.
    opacity: enabled || busy ? 1 : 0.5
    padding: 0
    leftPadding: 12
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    focusPolicy: Qt.StrongFocus

    background: Rectangle {
        radius: 6
        color: Qt.rgba(button.color.r, button.color.g, button.color.b, 0.2)
        border.width: button.visualFocus ? 2 : 0
        border.color: Qt.rgba(1, 1, 1, 0.6)
    }

    contentItem: Item {
        implicitWidth: button.busy ? 14 : label.implicitWidth
        implicitHeight: Math.max(14, label.implicitHeight)
        Text {
            id: label
            objectName: "banner-button-label"
            anchors.centerIn: parent
            visible: !button.busy
            text: button.text
            textFormat: Text.PlainText
            color: button.color
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
        BusyIndicator {
            objectName: "banner-button-spinner"
            anchors.centerIn: parent
            visible: button.busy
            running: button.busy
            width: 14
            height: 14
            padding: 0
        }
    }

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
