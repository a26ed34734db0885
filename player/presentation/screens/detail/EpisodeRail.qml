import QtQuick
import QtQuick.Controls
import Tavro.Artwork
import Tavro.Theme

// The episodes of the chosen season as cards: the still, the code and the
// title, the watched check and progress; a tap (or Enter) puts a playable
// episode in the hero; each card's menu marks episodes watched.
ListView {
    id: rail

    property var page               // a ShowDetailModel
    property real windowWidth: width
    readonly property real cardWidth: windowWidth >= 1200 ? 300 : windowWidth >= 900 ? 240 : 200
    readonly property real cardHeight: windowWidth >= 1200 ? 169 : windowWidth >= 900 ? 135 : 113

    objectName: "episode-rail"
    height: cardHeight + 64
    leftMargin: 20
    rightMargin: 20
    orientation: ListView.Horizontal
    spacing: 16
    clip: true
    model: rail.page.episodes
    keyNavigationEnabled: true

    delegate: FocusScope {
        id: card
        required property var modelData
        required property int index
        readonly property bool playable: modelData.playable

        objectName: "episode-card-" + modelData.id
        width: rail.cardWidth
        height: rail.height
        opacity: playable ? 1 : 0.5
        activeFocusOnTab: playable
        Keys.onReturnPressed: if (playable) rail.page.selectEpisode(modelData.id)
        Keys.onEnterPressed: if (playable) rail.page.selectEpisode(modelData.id)

        Rectangle {
            id: thumb
            width: rail.cardWidth; height: rail.cardHeight
            radius: 12
            color: Theme.palette.surface
            clip: true
            Label {
                anchors.centerIn: parent
                visible: still.status !== ArtworkImage.Ready
                text: card.playable ? "\u25A3" : "\u2601"
                color: Theme.palette.textSecondary
                font.pixelSize: 28
            }
            ArtworkImage {
                id: still
                anchors.fill: parent
                source: card.modelData.still
                cache: ArtworkImage.EpisodeThumbnail
                fillMode: ArtworkImage.Cover
            }
            Rectangle {
                visible: card.modelData.progress > 0
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 4
                color: Theme.palette.surface
                Rectangle { height: parent.height; width: parent.width * Math.max(0, Math.min(1, card.modelData.progress)); color: Theme.palette.primary }
            }
            Rectangle {
                objectName: "episode-watched-" + card.modelData.id
                visible: card.modelData.watched
                x: 8; y: 8; width: 20; height: 20; radius: 10
                color: "#12C68B"
                Label { anchors.centerIn: parent; text: "\u2713"; color: "white"; font.pixelSize: 12; font.weight: Font.Bold }
            }
            Rectangle {
                objectName: "episode-card-border"
                anchors.fill: parent
                radius: 12
                color: "transparent"
                border.width: 2
                border.color: card.modelData.selected ? Theme.palette.primary
                            : (area.containsMouse || card.activeFocus) && card.playable ? Qt.rgba(Theme.palette.primary.r, Theme.palette.primary.g, Theme.palette.primary.b, 0.6)
                            : "transparent"
            }
            MouseArea {
                id: area
                anchors.fill: parent
                enabled: card.playable
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: rail.page.selectEpisode(card.modelData.id)
            }
            // The card's actions on one dark plate: its download button (when
            // the source downloads), then its menu (watched, unwatched, this
            // and the ones before).
            Rectangle {
                visible: cluster.width > 0
                anchors { top: parent.top; right: parent.right; margins: 4 }
                width: cluster.width; height: 42; radius: 10
                color: Qt.rgba(0, 0, 0, 0.45)
                Row {
                    id: cluster
                    EpisodeDownloadButton {
                        control: card.modelData.download
                        episodeId: card.modelData.id
                    }
                    Item {
                        visible: rail.page.showWatched
                        width: rail.page.showWatched ? 32 : 0; height: 42
                        Label { anchors.centerIn: parent; text: "\u22EE"; color: "white"; font.pixelSize: 18 }
                        ToolTip.text: l10n.messages.episodeActionsTooltip
                        ToolTip.visible: menuArea.containsMouse
                        MouseArea {
                            id: menuArea
                            objectName: "episode-menu-" + card.modelData.id
                            anchors.fill: parent
                            hoverEnabled: true
                            // Below its button, not wherever the pointer is.
                            onClicked: menu.popup(parent, parent.width - menu.width, parent.height)
                        }
                        Menu {
                            id: menu
                            MenuItem {
                                objectName: "episode-menu-mark"
                                text: card.modelData.watched ? l10n.messages.commonMarkUnwatched : l10n.messages.commonMarkWatched
                                onTriggered: rail.page.markEpisode(card.modelData.id, card.modelData.watched ? "unwatched" : "watched")
                            }
                            MenuItem {
                                objectName: "episode-menu-mark-previous"
                                text: l10n.messages.episodeMarkThisAndPreviousWatched
                                onTriggered: rail.page.markEpisode(card.modelData.id, "this_and_previous")
                            }
                        }
                    }
                }
            }
        }
        Label {
            id: code
            anchors { top: thumb.bottom; topMargin: 8 }
            text: card.modelData.code
            textFormat: Text.PlainText
            color: Theme.palette.primary
            font.pixelSize: 11; font.weight: Font.Bold
        }
        Label {
            anchors { top: code.bottom; topMargin: 2 }
            width: parent.width
            text: card.modelData.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.palette.textPrimary
            font.weight: Font.DemiBold
        }
    }
}
