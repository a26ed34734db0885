import QtQuick
import QtQuick.Controls
import Tavro.Artwork
import Tavro.Theme
import "qrc:/tavro/play_buttons"
import "qrc:/tavro/video_controls"

// The focusable poster cell of an item: its artwork in a rounded frame (the
// title on a plain tile until the artwork is there, or when there is none),
// the title and a caption below. A tap opens the item; the round play button
// shown while the pointer is over the poster (or it has focus) plays it.
FocusScope {
    id: card

    property var artwork
    property string title: ""
    property string caption: ""
    property bool playable: false
    property bool watched: false
    property real progress: 0
    // Unwatched episodes of a show or season that is not watched (0: none).
    property int unwatchedCount: 0
    property string itemKey: ""
    property string playLabel: ""
    signal opened()
    signal playRequested()
    // A secondary click, a long press or the menu key: the item's context menu.
    signal menuRequested()

    objectName: itemKey
    activeFocusOnTab: true
    implicitWidth: 160
    implicitHeight: width * 1.5 + 52

    Keys.onReturnPressed: card.opened()
    Keys.onEnterPressed: card.opened()
    Keys.onSpacePressed: card.playable ? card.playRequested() : card.opened()
    Keys.onMenuPressed: card.menuRequested()

    // The whole cell opens the item, its title and caption too; the poster
    // and its play button lie above it.
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => {
            card.forceActiveFocus()
            if (mouse.button === Qt.RightButton) card.menuRequested()
            else card.opened()
        }
        onPressAndHold: card.menuRequested()
    }

    PosterFrame {
        id: frame
        width: parent.width
        height: parent.width * 1.5
        artwork: card.artwork
        fallbackText: card.title
        hovered: area.containsMouse || card.activeFocus
        pointerOver: area.containsMouse
        // Without artwork the play button sits below the title on the tile.
        fallbackBottomInset: card.playable ? play.height + 12 : 0

        // Watched mark or the count of unwatched episodes, and progress
        // along the bottom.
        CountPill {
            objectName: card.itemKey + "-unwatched"
            visible: !card.watched && card.unwatchedCount > 0
            anchors { top: parent.top; right: parent.right; margins: 8 }
            count: card.unwatchedCount
            primary: Theme.palette.primary
            surfaceHighest: Theme.palette.surfaceHighest
        }
        Rectangle {
            visible: card.watched
            anchors { top: parent.top; right: parent.right; margins: 8 }
            width: 22; height: 22; radius: 11
            color: Theme.palette.primary
            Glyph { anchors.centerIn: parent; width: 14; height: 14; name: "check"; color: Theme.palette.background }
        }
        Rectangle {
            visible: card.progress > 0 && !card.watched
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 4
            color: Qt.rgba(0, 0, 0, 0.5)
            Rectangle { width: parent.width * card.progress; height: parent.height; color: Theme.palette.primary }
        }

        Rectangle {
            id: play
            objectName: card.itemKey + "-play"
            visible: card.playable && (area.containsMouse || playArea.containsMouse || card.activeFocus)
            x: (parent.width - width) / 2
            y: frame.shown ? (parent.height - height) / 2 : parent.height - height - 12
            width: 52; height: 52; radius: 26
            color: playArea.containsMouse ? Theme.palette.primary : Qt.rgba(0, 0, 0, 0.6)
            border.color: Qt.rgba(1, 1, 1, 0.5)
            border.width: 1
            Accessible.role: Accessible.Button
            Accessible.name: card.playLabel
            Glyph { anchors.centerIn: parent; anchors.horizontalCenterOffset: 2; width: 24; height: 24; name: "play"; color: "white" }
            MouseArea {
                id: playArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: card.playRequested()
            }
        }
    }

    Rectangle {
        visible: card.activeFocus
        anchors.fill: frame
        anchors.margins: -3
        radius: 10
        color: "transparent"
        border.color: Theme.palette.primary
        border.width: 2
    }

    Column {
        anchors { top: frame.bottom; topMargin: 8; left: parent.left; right: parent.right }
        spacing: 2
        Label {
            objectName: card.itemKey + "-title"
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.text.titleSmall.font
            color: Theme.palette.textPrimary
        }
        Label {
            objectName: card.itemKey + "-caption"
            width: parent.width
            visible: text.length > 0
            text: card.caption
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.text.bodySmall.font
            color: Theme.palette.textSecondary
        }
    }
}
