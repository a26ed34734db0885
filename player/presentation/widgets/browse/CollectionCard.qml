import QtQuick
import QtQuick.Controls
import Tavro.Artwork
import Tavro.Theme
import "qrc:/tavro/video_controls"

// The card of a collection: a collage of its posters (none: a plain panel;
// one: that poster; more: the first four in a 2 x 2 grid, placeholder tiles
// for the missing ones), the name, an optional subtitle, and the item count
// after a sparkle (smart collection) or list mark. Hovering lifts it a little.
Item {
    id: card

    property string name: ""
    property string subtitle: ""
    property bool smart: false
    property int itemCount: 0
    property var posters: []   // ArtworkSource values
    property bool reducedMotion: false
    signal tapped()

    readonly property bool hovered: area.containsMouse

    function isArtwork(value) { return value !== undefined && value !== null && value.valid === true }

    implicitWidth: 240
    implicitHeight: 300

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 16
        clip: true
        color: Theme.palette.surfaceLow
        border.width: 1
        border.color: card.hovered ? Qt.rgba(Theme.palette.primary.r, Theme.palette.primary.g, Theme.palette.primary.b, 0.4)
                                   : Theme.palette.divider
        scale: card.hovered ? 1.02 : 1
        Behavior on scale { enabled: !card.reducedMotion; NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

        // Glow while hovered.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.margins: -6
            radius: 22
            visible: card.hovered
            color: Qt.rgba(Theme.palette.primary.r, Theme.palette.primary.g, Theme.palette.primary.b, 0.10)
        }

        Item {
            id: collage
            objectName: "collection-collage"
            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: captions.top; margins: 1; bottomMargin: 12 }
            readonly property int count: card.posters ? card.posters.length : 0

            Rectangle {
                visible: collage.count === 0
                anchors.fill: parent
                color: Theme.palette.surfaceHigh
                Glyph { anchors.centerIn: parent; width: 36; height: 36; name: "copy"; color: Theme.palette.textTertiary }
            }
            Rectangle {
                visible: collage.count === 1
                anchors.fill: parent
                color: Theme.palette.surfaceHigh
                Loader {
                    anchors.fill: parent
                    active: collage.count === 1 && card.isArtwork(card.posters[0])
                    sourceComponent: ArtworkImage {
                        source: card.posters[0]
                        cache: ArtworkImage.Poster
                        fillMode: ArtworkImage.Cover
                    }
                }
            }
            Grid {
                visible: collage.count >= 2
                anchors.fill: parent
                columns: 2
                Repeater {
                    model: collage.count >= 2 ? 4 : 0
                    delegate: Item {
                        required property int index
                        objectName: index < collage.count ? "collection-tile-" + index : "collection-placeholder-" + index
                        width: collage.width / 2
                        height: collage.height / 2
                        Rectangle {
                            anchors.fill: parent
                            anchors.margins: 1
                            color: Theme.palette.surfaceHigh
                            Glyph {
                                visible: index >= collage.count || !card.isArtwork(card.posters[index])
                                anchors.centerIn: parent
                                width: 24; height: 24
                                name: "play"
                                color: Theme.palette.textTertiary
                            }
                        }
                        Loader {
                            anchors.fill: parent
                            anchors.margins: 1
                            active: index < collage.count && card.isArtwork(card.posters[index])
                            sourceComponent: ArtworkImage {
                                source: card.posters[index]
                                cache: ArtworkImage.Poster
                                fillMode: ArtworkImage.Cover
                            }
                        }
                    }
                }
            }
        }

        Column {
            id: captions
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 12 }
            spacing: 2
            Label {
                width: parent.width
                text: card.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.weight: Font.DemiBold
                color: Theme.palette.textPrimary
            }
            Label {
                width: parent.width
                visible: card.subtitle.length > 0
                text: card.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.palette.textSecondary
            }
            Item { width: 1; height: 4 }
            Row {
                spacing: 6
                Glyph {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14; height: 14
                    name: card.smart ? "star" : "copy"
                    color: Theme.palette.textSecondary
                }
                Label {
                    objectName: "collection-count"
                    text: l10n.messages.collectionItemCount(card.itemCount)
                    textFormat: Text.PlainText
                    color: Theme.palette.textSecondary
                }
            }
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: card.tapped()
    }
}
