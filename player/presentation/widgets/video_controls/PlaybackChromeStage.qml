import QtQuick
import Tavro.VideoControls

// The chrome over a scripted player whose seeks move its position at once,
// for tests that drive it with the pointer and the keyboard.
Rectangle {
    id: stage
    objectName: "playback-chrome-stage"
    color: "#203040"
    property alias chrome: chrome
    property alias player: player
    property SubtitleLiftHandle lift: null
    property var seeks: []

    QtObject {
        id: player
        property bool playing: true
        property real position: 600000
        property real duration: 7200000
        property real buffer: 900000
        property bool buffering: false
        property real volume: 70
        function play() { playing = true }
        function pause() { playing = false }
        function setVolume(v) { volume = v }
    }
    ChromeVisibilityController { id: visibility; objectName: "chrome-visibility-controller" }
    PlaybackChrome {
        id: chrome
        anchors.fill: parent
        focus: true
        player: player
        visibility: visibility
        subtitleLift: stage.lift
        title: "Stage"
        hasPrevious: true
        hasNext: true
        onSeek: (ms) => { stage.seeks = stage.seeks.concat([ms]); player.position = ms }
    }
}
