import QtQuick
import QtQuick.Controls
import Tavro.Theme

// The wide card of a continue-watching row: a 320 x 180 frame with the
// item's backdrop (else its poster) and a thin progress bar, then the title
// and, when there is one, the caption line. A tap plays; a secondary click,
// a long press or the menu key asks for the item's menu.
FocusScope {
    id: card

    property var artwork
    property string title: ""
    property string caption: ""
    property real progress: 0
    property string itemKey: ""
    signal played()
    signal menuRequested()

    objectName: itemKey
    activeFocusOnTab: true
    implicitWidth: 320
    implicitHeight: 188 + titleLabel.implicitHeight + (caption.length > 0 ? 2 + captionLabel.implicitHeight : 0)

    Keys.onReturnPressed: card.played()
    Keys.onEnterPressed: card.played()
    Keys.onMenuPressed: card.menuRequested()

    PosterFrame {
        id: frame
        width: 320
        height: 180
        artwork: card.artwork
        fallbackText: card.title
        hovered: area.containsMouse || card.activeFocus
        pointerOver: area.containsMouse

        Rectangle {
            visible: card.progress > 0
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 4
            color: Qt.rgba(0, 0, 0, 0.5)
            Rectangle { width: parent.width * Math.min(1, card.progress); height: parent.height; color: Theme.palette.primary }
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: (mouse) => mouse.button === Qt.RightButton ? card.menuRequested() : card.played()
            onPressAndHold: card.menuRequested()
        }
    }

    Label {
        id: titleLabel
        anchors { top: frame.bottom; topMargin: 8; left: parent.left; right: parent.right }
        text: card.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: Theme.text.bodyMedium.font.family
        font.pixelSize: Theme.text.bodyMedium.font.pixelSize
        font.weight: Font.DemiBold
        color: Theme.palette.textPrimary
    }
    Label {
        id: captionLabel
        anchors { top: titleLabel.bottom; topMargin: 2; left: parent.left; right: parent.right }
        visible: card.caption.length > 0
        text: card.caption
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.text.bodySmall.font
        color: Theme.palette.textSecondary
    }
}
