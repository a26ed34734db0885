import QtQuick
import Tavro.Player
import Tavro.VideoSurface
import Lumaplane

// The video of the player screen with what is stacked on it, for either
// output, bottom to top: the picture (the engine's texture, or the host's HDR
// surface with fit "cover" for fill and "contain" for fit); on the surface,
// while there are controls, the subtitle view (the engine draws subtitles
// into the texture itself); the controls; the overlay. Without controls
// (while loading) only the picture and the overlay show.
//
//   PlayerVideoSurface {
//       output: host.videoOutput; player: screen.videoPlayer
//       controlsBuilder: Component { PlaybackChrome { subtitleLift: surface.subtitleLift } }
//   }
Item {
    id: surface
    objectName: "player-video-surface"

    // 0 the texture, 1 the HDR surface.
    property alias output: surfaceState.output
    // The engine (VideoPlayer).
    property alias player: surfaceState.player
    // The host's surface controller (HdrVideoController), on the surface.
    property var controller: null
    // 0 fit, 1 fill.
    property alias scaling: surfaceState.scaling
    // The user's subtitle size (0 small .. 3 extra large; medium while it loads).
    property alias subtitleSize: surfaceState.subtitleSize
    // The lift of the texture output (the player screen's), handed to the
    // controls while the texture shows.
    property var textureSubtitleLift: null
    property Component controlsBuilder: null
    property Component overlay: null

    readonly property bool surfaceOutput: surfaceState.surface
    // The lift the controls use: the surface's own on the surface.
    readonly property var subtitleLift: surfaceState.surface ? surfaceState.surfaceLift : textureSubtitleLift
    // The item the engine draws into on the texture output.
    readonly property Item textureVideo: texture
    readonly property Item controls: controlsLoader.item

    clip: true
    onWidthChanged: surfaceState.noteLayout(width, height)
    onHeightChanged: surfaceState.noteLayout(width, height)
    Component.onCompleted: surfaceState.noteLayout(width, height)

    VideoSurfaceOutput { id: surfaceState }

    MpvVideoItem {
        id: texture
        objectName: "player-video"
        anchors.fill: parent
        visible: !surfaceState.surface
        player: surfaceState.surface ? null : surfaceState.player
    }

    Loader {
        objectName: "player-hdr-video-loader"
        anchors.fill: parent
        active: surfaceState.surface
        sourceComponent: HdrVideo {
            objectName: "player-hdr-video"
            controller: surface.controller
            fit: surfaceState.surfaceFit
        }
    }

    Loader {
        anchors.fill: parent
        active: surfaceState.surface && surface.controlsBuilder !== null
        sourceComponent: TavroSubtitleView {
            player: surfaceState.player
            controller: surfaceState.subtitleController
            textScale: surfaceState.subtitleTextScale
        }
    }

    Loader {
        id: controlsLoader
        anchors.fill: parent
        sourceComponent: surface.controlsBuilder
    }

    Loader {
        anchors.fill: parent
        sourceComponent: surface.overlay
    }
}
