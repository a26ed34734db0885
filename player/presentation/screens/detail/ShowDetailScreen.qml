import QtQuick
import QtQuick.Controls
import Tavro.Artwork
import Tavro.Core
import Tavro.Detail
import Tavro.Theme

// The page of one show (also opened from a season or an episode location,
// on that season and episode): the show's hero with the chosen episode, the
// season chips and the episode rail of the chosen season.
Item {
    id: screen

    property string sourceId
    property string itemId
    property string kind: "show"
    property NavRoute route
    property ShowDetailModel model: ShowDetailModel {
        sourceId: screen.sourceId
        itemId: screen.itemId
        kind: screen.kind
    }

    objectName: "show-detail-screen"

    Connections {
        target: screen.model
        function onRevealHero() { page.flickable.revealTop() }
    }

    DetailPage {
        id: page
        anchors.fill: parent
        model: screen.model

        Column {
            objectName: "show-seasons"
            visible: screen.model.seasons.length > 0
            width: parent ? parent.width : 0
            topPadding: 24
            spacing: 16
            Item {
                x: 20; width: parent.width - 40; height: 40
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Rectangle { width: 4; height: 20; radius: 2; color: Theme.palette.primary }
                    Label {
                        text: l10n.messages.sourcesSearchKindEpisodes
                        color: Theme.palette.textPrimary
                        font: Theme.text.titleLarge.font
                    }
                }
                // The chosen season's controls, at the end of the header.
                Row {
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    spacing: 4
                    SeasonDownloadButton { model: screen.model }
                    SeasonActionsButton { model: screen.model }
                }
            }
            ListView {
                x: 20; width: parent.width - 20; height: 44
                orientation: ListView.Horizontal
                spacing: 10
                model: screen.model.seasons
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    objectName: "season-chip-" + modelData.number
                    activeFocusOnTab: true
                    width: chipText.implicitWidth + 32 + (unwatched.visible ? unwatched.width + 6 : 0); height: 40
                    radius: 12
                    scale: chipArea.pressed ? 0.95 : 1
                    Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.InOutQuad } }
                    color: modelData.selected ? Theme.palette.primary : Theme.palette.surface
                    border.width: activeFocus ? 2 : 1
                    border.color: activeFocus ? "white" : (modelData.selected ? Theme.palette.primary : Theme.palette.border)
                    Behavior on color { ColorAnimation { duration: 200 } }
                    Keys.onReturnPressed: screen.model.selectSeason(modelData.number)
                    Keys.onEnterPressed: screen.model.selectSeason(modelData.number)
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        Label {
                            id: chipText
                            text: chip.modelData.label
                            textFormat: Text.PlainText
                            color: chip.modelData.selected ? Theme.palette.onPrimary : Theme.palette.textSecondary
                            font.pixelSize: 14; font.weight: Font.DemiBold
                        }
                        Rectangle {
                            id: unwatched
                            visible: chip.modelData.unwatched > 0
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.max(18, count.implicitWidth + 8); height: 18; radius: 9
                            color: chip.modelData.selected ? Theme.palette.onPrimary : Theme.palette.primary
                            Label {
                                id: count
                                anchors.centerIn: parent
                                text: chip.modelData.unwatched
                                textFormat: Text.PlainText
                                color: chip.modelData.selected ? Theme.palette.primary : Theme.palette.onPrimary
                                font.pixelSize: 11; font.weight: Font.Bold
                            }
                        }
                    }
                    MouseArea {
                        id: chipArea
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: screen.model.selectSeason(chip.modelData.number)
                    }
                }
            }
        }

        Item {
            objectName: "show-episodes"
            width: parent ? parent.width : 0
            height: screen.model.episodesState === "content" ? rail.height + 16 : 160

            BusyIndicator {
                objectName: "show-episodes-loading"
                anchors.centerIn: parent
                visible: screen.model.episodesState === "loading"
                running: visible
            }
            Column {
                objectName: "show-episodes-" + screen.model.episodesState
                visible: screen.model.episodesState === "error" || screen.model.episodesState === "empty"
                anchors.centerIn: parent
                width: Math.min(parent.width - 40, 480)
                spacing: 6
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: screen.model.episodesState === "error" ? l10n.messages.showEpisodesLoadFailed
                                                                 : l10n.messages.downloadsEpisodesNotFound
                    color: screen.model.episodesState === "error" ? "#F04D4D" : Theme.palette.textPrimary
                    font.weight: Font.Bold
                }
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: screen.model.episodesState === "error" ? screen.model.episodesError
                                                                 : l10n.messages.showSeasonEmptyBody
                    textFormat: Text.PlainText
                    color: Theme.palette.textSecondary
                }
            }
            EpisodeRail {
                id: rail
                visible: screen.model.episodesState === "content"
                y: 16
                width: parent.width
                page: screen.model
                windowWidth: screen.width
            }
        }
    }
}
