import QtQuick
import Tavro.VideoControls

// Subtitles, audio, quality, full screen and always on top.
Row {
    id: cluster
    property int audioTrackCount: 0
    property string audioLabel: ""
    property string subtitleLabel: ""
    property string qualityLabel: ""
    property bool hasQuality: false
    property bool hasFullscreen: false
    property bool hasAlwaysOnTop: false
    property bool isFullscreen: false
    property bool alwaysOnTop: false
    signal subtitles()
    signal audio()
    signal quality()
    signal toggleFullscreen()
    signal toggleAlwaysOnTop()

    ControlButton {
        objectName: "secondary-subtitles"
        extent: 32; iconSize: 18; glyph: "subtitles"
        tooltip: l10n.messages.videoSubtitlesTooltip(cluster.subtitleLabel.length > 0 ? cluster.subtitleLabel : l10n.messages.commonOff)
        onPressed: cluster.subtitles()
    }
    ControlButton {
        objectName: "secondary-audio"
        extent: 32; iconSize: 18; glyph: "audio-track"
        enabled: cluster.audioTrackCount > 0
        tooltip: cluster.audioTrackCount > 0
                 ? l10n.messages.videoAudioTooltip(cluster.audioLabel.length > 0 ? cluster.audioLabel : l10n.messages.commonDefault)
                 : l10n.messages.videoNoAudioTracks
        onPressed: if (cluster.audioTrackCount > 0) cluster.audio()
    }
    ControlButton {
        objectName: "secondary-quality"
        visible: cluster.hasQuality
        extent: 32; iconSize: 18; glyph: "hd"
        tooltip: l10n.messages.videoQualityCurrent(cluster.qualityLabel)
        onPressed: cluster.quality()
    }
    ControlButton {
        objectName: "secondary-fullscreen"
        visible: cluster.hasFullscreen
        extent: 32; iconSize: 18
        glyph: cluster.isFullscreen ? "fullscreen-exit" : "fullscreen"
        tooltip: cluster.isFullscreen ? l10n.messages.videoExitFullscreen : l10n.messages.videoFullscreen
        onPressed: cluster.toggleFullscreen()
    }
    Item {
        objectName: "secondary-always-on-top"
        visible: cluster.hasAlwaysOnTop
        width: 32; height: 32
        ControlButton {
            objectName: "secondary-always-on-top-rotation"
            anchors.fill: parent
            extent: 32; iconSize: 18; glyph: "pin"
            rotation: cluster.alwaysOnTop ? 0 : -45
            tooltip: cluster.alwaysOnTop ? l10n.messages.videoExitAlwaysOnTop : l10n.messages.videoAlwaysOnTop
            onPressed: cluster.toggleAlwaysOnTop()
        }
    }
}
