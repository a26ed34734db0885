import QtQuick
import QtQuick.Controls
import Tavro.Theme
import "qrc:/tavro/video_controls"

// One row of the home page: a title (a link to the whole listing when the
// row has one) over a rail of posters. Enter on a poster opens it.
Column {
    id: row

    property string rowKey: ""
    property string titleKey: ""
    property string title: ""
    property bool canSeeAll: false
    property var posters
    property string playLabel: ""
    // All-servers posters are keyed by their source as well.
    property bool allServers: false
    signal seeAll()
    signal opened(int index)
    signal playRequested(int index)

    objectName: rowKey
    spacing: 12
    visible: rail.count > 0

    Item {
        width: parent.width
        height: titleLabel.implicitHeight
        Label {
            id: titleLabel
            objectName: row.titleKey
            x: rail.padding
            width: Math.min(implicitWidth, parent.width - 2 * rail.padding - 24)
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.text.titleLarge.font.family
            font.pixelSize: Theme.text.titleLarge.font.pixelSize
            font.weight: Font.Bold
            color: titleArea.containsMouse && row.canSeeAll ? Theme.palette.primary : Theme.palette.textPrimary
            MouseArea {
                id: titleArea
                anchors.fill: parent
                enabled: row.canSeeAll
                hoverEnabled: true
                cursorShape: row.canSeeAll ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: row.seeAll()
            }
        }
        Glyph {
            visible: row.canSeeAll
            anchors { left: titleLabel.right; leftMargin: 4; verticalCenter: titleLabel.verticalCenter }
            width: 20; height: 20
            name: "chevron-right"
            color: Theme.palette.textSecondary
        }
    }

    HorizontalRail {
        id: rail
        width: parent.width
        itemHeight: 140 * 1.5 + 52
        leftFadeKey: row.rowKey + "-fade-left"
        rightFadeKey: row.rowKey + "-fade-right"
        model: row.posters
        delegate: PosterCard {
            required property int index
            required property var model
            width: 140
            height: 140 * 1.5 + 52
            itemKey: row.allServers ? "all-poster-" + model.sourceId + "-" + model.itemId : "source-poster-" + model.itemId
            title: model.title
            caption: model.caption
            artwork: model.artwork
            playable: model.playable
            watched: model.watched
            progress: model.progress
            unwatchedCount: model.unwatchedCount
            playLabel: row.playLabel
            onOpened: row.opened(index)
            onPlayRequested: row.playRequested(index)
        }
    }
}
