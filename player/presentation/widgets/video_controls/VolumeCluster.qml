import QtQuick
import QtQuick.Controls
import Tavro.VideoControls

// Mute button and volume slider. Muting remembers the volume, unmuting
// restores it; a player that starts muted unmutes to 100.
Item {
    id: volume
    property var player
    readonly property real current: player && player.volume !== undefined ? player.volume : 100
    property real lastVolume: 100
    Component.onCompleted: lastVolume = current === 0 ? 100 : current
    implicitWidth: 40 + 72
    implicitHeight: 40
    width: implicitWidth
    height: implicitHeight

    function changed(v) {
        if (v > 0) lastVolume = v
        player.setVolume(v)
    }
    function toggleMute() {
        if (current !== 0) {
            lastVolume = current
            player.setVolume(0)
        } else {
            player.setVolume(lastVolume)
        }
    }

    ControlButton {
        objectName: "volume-mute"
        anchors.verticalCenter: parent.verticalCenter
        extent: 40; iconSize: 20
        glyph: ChromeMath.volumeGlyph(volume.current)
        tooltip: volume.current !== 0 ? l10n.messages.videoMute : l10n.messages.videoUnmute
        onPressed: volume.toggleMute()
    }
    Slider {
        id: slider
        x: 40
        objectName: "volume-slider"
        anchors.verticalCenter: parent.verticalCenter
        width: 72
        from: 0; to: 1
        value: Math.max(0, Math.min(1, volume.current / 100))
        onMoved: volume.changed(value * 100)
        property real trackHeight: hovered ? 8 : 6
        Behavior on trackHeight { NumberAnimation { duration: ChromeMath.reducedMotion ? 0 : 150; easing.type: Easing.OutCubic } }
        background: Rectangle {
            x: slider.leftPadding; y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth; height: slider.trackHeight; radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.4)
            Rectangle { width: slider.visualPosition * parent.width; height: parent.height; radius: height / 2; color: "white" }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: 12; height: 12; radius: 6; color: "white"
        }
    }
}
