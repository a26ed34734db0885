import QtQuick
import QtQuick.Controls
import Tavro.Artwork
import Tavro.Browse
import Tavro.Theme
import "qrc:/tavro/video_controls"

// The cast members of a film or show: "Cast", then a card per person (a
// round photo, the name and the role). Nothing without cast members.
Column {
    id: rail
    // Each: name, role (may be empty), photo (an artwork source, may be empty).
    property var cast: []
    objectName: "detail-cast"
    visible: cast.length > 0
    height: visible ? implicitHeight : 0
    topPadding: 28
    spacing: 10

    Label {
        objectName: "cast-rail-title"
        x: 20
        text: l10n.messages.castRailTitle
        color: Theme.palette.textPrimary
        font: Theme.text.titleLarge.font
    }
    RailGrabCursor {
        x: 20
        width: rail.width - 20
        height: 150
        ListView {
            anchors.fill: parent
            orientation: ListView.Horizontal
            spacing: 14
            boundsBehavior: Flickable.StopAtBounds
            model: rail.cast
            delegate: Column {
                id: card
                required property var modelData
                required property int index
                objectName: "cast-" + modelData.name + "-" + index
                width: 96
                spacing: 4
                Rectangle {
                    id: circle
                    width: 84; height: 84; radius: 42
                    anchors.horizontalCenter: parent.horizontalCenter
                    color: Theme.palette.surface
                    clip: true
                    readonly property bool loaded: photo.item !== null && photo.item.status === ArtworkImage.Ready
                    Glyph {
                        objectName: card.objectName + "-placeholder"
                        visible: !circle.loaded
                        anchors.centerIn: parent
                        width: 40; height: 40
                        name: "person"
                        color: Theme.palette.textSecondary
                    }
                    Loader {
                        id: photo
                        anchors.fill: parent
                        active: card.modelData.photo !== undefined
                        sourceComponent: ArtworkImage {
                            source: card.modelData.photo
                            cache: ArtworkImage.Poster
                            fillMode: ArtworkImage.Cover
                        }
                    }
                }
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: card.modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.palette.textPrimary
                    font.weight: Font.DemiBold
                    font.pixelSize: 13
                }
                Label {
                    visible: !!card.modelData.role
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: card.modelData.role || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.palette.textSecondary
                    font.pixelSize: 12
                }
            }
        }
    }
}
