import QtQuick
import Tavro.Artwork
import Tavro.Browse
import Tavro.Theme

// Artwork in a frame with rounded corners and a soft shadow that deepens
// while hovered. Until the artwork is there (or when it has none, or it
// fails) a tile shows the fallback text. While the pointer is over it
// (`pointerOver`), its artwork is the ambient backdrop, unless fetching it
// needs request headers.
Item {
    id: frame

    property var artwork
    property string fallbackText: ""
    property bool hovered: false
    property bool pointerOver: false
    // Room kept free under the fallback text (for a button over the tile).
    property real fallbackBottomInset: 0
    readonly property bool hasArtwork: artwork !== undefined && artwork !== null && artwork.valid
    readonly property bool shown: image.item && image.item.status === ArtworkImage.Ready
    default property alias overlays: overlayLayer.data

    PosterBackdropHover {
        artwork: frame.hasArtwork ? frame.artwork : undefined
        hovered: frame.pointerOver
    }

    // Shadow: two stacked rounded rectangles, so it draws on any renderer.
    Rectangle {
        anchors { fill: parent; topMargin: 4; leftMargin: frame.hovered ? -2 : 0; rightMargin: frame.hovered ? -2 : 0; bottomMargin: frame.hovered ? -6 : -4 }
        radius: 10
        color: Qt.rgba(0, 0, 0, frame.hovered ? 0.45 : 0.3)
        Behavior on anchors.bottomMargin { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
    }

    Rectangle {
        id: tile
        anchors.fill: parent
        radius: 8
        clip: true
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.palette.surfaceHigh }
            GradientStop { position: 1; color: Theme.palette.surfaceLow }
        }

        Text {
            objectName: "poster-fallback-text"
            visible: !frame.shown
            anchors { fill: parent; margins: 12; bottomMargin: 12 + frame.fallbackBottomInset }
            text: frame.fallbackText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            maximumLineCount: 4
            elide: Text.ElideRight
            font: Theme.text.titleMedium.font
            color: Theme.palette.textSecondary
        }

        Loader {
            id: image
            anchors.fill: parent
            active: frame.hasArtwork
            sourceComponent: ArtworkImage {
                source: frame.artwork
                cache: ArtworkImage.Poster
                maxDecodeWidth: 500
                fillMode: ArtworkImage.Cover
                opacity: status === ArtworkImage.Ready ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 500 } }
            }
        }

        Item { id: overlayLayer; anchors.fill: parent }
    }
}
