import QtQuick
import QtQuick.Controls
import Tavro.Theme
import Vitreon

// One button of a detail page's action row: an icon on a round tile, the
// label below; the icon takes the accent colour while the button is active.
FocusScope {
    id: button

    property string glyph: ""
    property string label: ""
    property bool active: false
    property color accent: Theme.palette.primary
    property bool expand: false
    signal pressed()

    implicitWidth: 64
    implicitHeight: 44 + 6 + caption.implicitHeight
    activeFocusOnTab: true
    Keys.onReturnPressed: button.pressed()
    Keys.onEnterPressed: button.pressed()
    Keys.onSpacePressed: button.pressed()

    Rectangle {
        id: tile
        anchors.horizontalCenter: parent.horizontalCenter
        width: 44; height: 44; radius: 14
        color: button.active ? Qt.rgba(button.accent.r, button.accent.g, button.accent.b, 0.15) : Qt.rgba(1, 1, 1, 0.12)
        border.width: button.activeFocus ? 2 : 0
        border.color: "white"
        Label {
            anchors.centerIn: parent
            text: button.glyph
            textFormat: Text.PlainText
            color: button.active ? button.accent : Theme.palette.textPrimary
            font.pixelSize: 20
        }
    }
    Label {
        id: caption
        anchors { top: tile.bottom; topMargin: 6; horizontalCenter: parent.horizontalCenter }
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: button.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.palette.textSecondary
        font.pixelSize: 11
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.pressed()
    }
}
