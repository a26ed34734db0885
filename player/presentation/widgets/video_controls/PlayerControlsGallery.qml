import QtQuick
import Tavro.VideoControls

// Every component of the player controls in one of its states, over a
// stand-in picture, for captures and for looking at. `state` picks what is
// shown: chrome-shown, chrome-hidden, chrome-paused, chrome-buffering,
// chrome-no-title, chrome-compact, skip, up-next-pill, up-next-card.
Rectangle {
    id: gallery
    objectName: "player-controls-gallery"
    property string scenario: "chrome-shown"
    color: "black"

    // A picture with some colour so captures show the scrim and the glass.
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#2f6f8f" }
            GradientStop { position: 0.5; color: "#c9873a" }
            GradientStop { position: 1; color: "#5b2f7a" }
        }
        Text { anchors.centerIn: parent; text: "▶"; font.pixelSize: 96; color: Qt.rgba(1, 1, 1, 0.15) }
    }

    QtObject {
        id: player
        property bool playing: gallery.scenario !== "chrome-paused"
        property real position: 754000
        property real duration: 2712000
        property real buffer: 1020000
        property bool buffering: gallery.scenario === "chrome-buffering"
        property real volume: 70
        function play() { playing = true }
        function pause() { playing = false }
        function setVolume(v) { volume = v }
    }

    ChromeVisibilityController { id: visibility }

    PlaybackChrome {
        id: chrome
        anchors.fill: parent
        player: player
        visibility: visibility
        forceCompact: gallery.scenario === "chrome-compact"
        title: gallery.scenario === "chrome-no-title" ? "" : "The Long Harbour"
        kicker: gallery.scenario === "chrome-no-title" ? "" : l10n.messages.playerEpisodeCode(2, 5) + " · Low Tide"
        hasQuality: true
        hasFullscreen: true
        hasPrevious: true
        hasNext: true
        castAvailable: true
        audioTrackCount: 2
        audioLabel: "English"
        qualityLabel: "Auto"
    }

    // Hidden: as after the 3-s fade, once the chrome has started.
    Timer { running: gallery.scenario === "chrome-hidden"; interval: 50; onTriggered: chrome.hide() }

    SkipSegmentButton {
        visible: gallery.scenario === "skip"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 24
        anchors.bottomMargin: chrome.metrics.barHeight + 12
        segmentType: 0
        startMs: 5000
        endMs: 900000
        positionMs: chrome.realPosition
        label: l10n.messages.segmentSkipIntro
    }

    UpNextPrompt {
        visible: gallery.scenario === "up-next-pill" || gallery.scenario === "up-next-card"
        expanded: gallery.scenario === "up-next-card"
        pillLabel: l10n.messages.videoUpNextPill(l10n.messages.nextUpNextUp, "S2E6")
        eyebrow: l10n.messages.nextUpNextUp
        secondaryLine: "S2E6"
        cardTitle: "Undertow"
        still: Rectangle { anchors.fill: parent; radius: 6; color: "#395a73" }
        hasStill: true
    }
}
