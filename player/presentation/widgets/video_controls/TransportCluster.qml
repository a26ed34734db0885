import QtQuick
import Tavro.VideoControls

// Previous, back 10 s, play/pause, forward 10 s, next; play/pause alone in a
// narrow window.
Row {
    id: transport
    property var player
    property bool compactTransport: false
    property bool hasPrevious: false
    property bool hasNext: false
    property alias playPause: playPauseButton
    readonly property bool playing: player ? !!player.playing : false
    signal back10()
    signal forward10()
    signal previous()
    signal next()
    spacing: 2

    ControlButton {
        objectName: "transport-previous-episode"
        visible: transport.hasPrevious && !transport.compactTransport
        anchors.verticalCenter: parent.verticalCenter
        glyph: "skip-previous"; extent: 36; iconSize: 18
        tooltip: l10n.messages.videoPreviousEpisode
        onPressed: transport.previous()
    }
    ControlButton {
        objectName: "transport-back-10"
        visible: !transport.compactTransport
        anchors.verticalCenter: parent.verticalCenter
        glyph: "replay-10"; extent: 36; iconSize: 20
        tooltip: l10n.messages.videoRewind10
        onPressed: transport.back10()
    }
    ControlButton {
        id: playPauseButton
        objectName: "transport-play-pause"
        focus: true   // where focus lands first in the bottom bar
        anchors.verticalCenter: parent.verticalCenter
        glyph: transport.playing ? "pause" : "play"
        extent: 44; iconSize: 24; filled: true; animateIcon: true
        tooltip: transport.playing ? l10n.messages.commonPause : l10n.messages.commonPlay
        onPressed: transport.playing ? transport.player.pause() : transport.player.play()
    }
    ControlButton {
        objectName: "transport-forward-10"
        visible: !transport.compactTransport
        anchors.verticalCenter: parent.verticalCenter
        glyph: "forward-10"; extent: 36; iconSize: 20
        tooltip: l10n.messages.videoForward10
        onPressed: transport.forward10()
    }
    ControlButton {
        objectName: "transport-next-episode"
        visible: transport.hasNext && !transport.compactTransport
        anchors.verticalCenter: parent.verticalCenter
        glyph: "skip-next"; extent: 36; iconSize: 18
        tooltip: l10n.messages.videoNextEpisode
        onPressed: transport.next()
    }
}
