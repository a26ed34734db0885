import QtQuick
import Tavro.Artwork
import Tavro.Theme
import "qrc:/tavro/video_controls"

// The artwork of a download: its local file when there is one, else the
// remote image through a cache, else the placeholder glyph. `art` is the
// {local, remote} pair the view models give.
Item {
    id: art

    property var artwork: ({})
    property int cache: ArtworkImage.Poster
    property string placeholderGlyph: "play"
    property real radius: 0

    readonly property bool hasLocal: !!artwork && !!artwork.local
    readonly property bool hasRemote: !hasLocal && !!artwork && !!artwork.remote && artwork.remote.valid

    clip: true

    Rectangle {
        id: placeholder
        anchors.fill: parent
        radius: art.radius
        color: Theme.palette.surfaceHighest
        visible: !(local.visible && local.status === Image.Ready) && !(remoteLoader.item && remoteLoader.item.status === ArtworkImage.Ready)
        Glyph {
            anchors.centerIn: parent
            width: Math.min(40, parent.width / 3); height: width
            name: art.placeholderGlyph
            color: Theme.palette.textTertiary
        }
    }
    Image {
        id: local
        anchors.fill: parent
        visible: art.hasLocal
        source: art.hasLocal ? art.artwork.local : ""
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        sourceSize.width: 600
    }
    Loader {
        id: remoteLoader
        anchors.fill: parent
        active: art.hasRemote
        sourceComponent: ArtworkImage {
            source: art.artwork.remote
            cache: art.cache
            fillMode: ArtworkImage.Cover
            opacity: status === ArtworkImage.Ready ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 500 } }
        }
    }
}
