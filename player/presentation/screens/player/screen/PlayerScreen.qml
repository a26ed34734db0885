import QtQuick
import QtQuick.Controls
import Tavro.Core
import Tavro.Foundation
import Tavro.Player
import Tavro.PlayerScreen
import Tavro.VideoControls
import "qrc:/tavro/video_controls"

// The player page of a routed player location: the video, the chrome over
// it, and the loading, error and unavailable views.
Rectangle {
    id: page
    objectName: "player-screen"

    property string location: ""
    property NavRoute route
    readonly property PlayerScreenState screen: host.screen

    color: "black"
    focus: true

    function goBack() {
        const router = page.InheritedScope.inherited.router
        if (!router)
            return
        if (router.canPop())
            router.pop()
        else
            router.go("/")
    }

    PlayerScreenHost {
        id: host
        objectName: "player-screen-host"
        location: page.location
    }

    MpvVideoItem {
        id: video
        objectName: "player-video"
        anchors.fill: parent
        player: page.screen ? page.screen.videoPlayer : null
    }

    ChromeVisibilityController { id: visibility }

    PlaybackChrome {
        id: chrome
        anchors.fill: parent
        visible: !!page.screen && !page.screen.isLoading && !page.screen.hasError
        player: page.screen ? page.screen.player : null
        visibility: visibility
        title: page.screen ? page.screen.title : ""
        startOffsetMs: page.screen ? page.screen.startOffsetMs : 0
        totalDurationMs: page.screen ? page.screen.totalDurationMs : 0
        audioTrackCount: page.screen ? page.screen.audioTrackCount : 0
        audioLabel: page.screen ? page.screen.audioLabel : ""
        subtitleLabel: page.screen ? page.screen.subtitleLabel : ""
        hasQuality: page.screen ? page.screen.hasQuality : false
        qualityLabel: page.screen ? page.screen.qualityLabel : ""
        scaling: page.screen ? page.screen.scaling : 0
        alwaysOnTop: page.screen ? page.screen.alwaysOnTop : false
        hasFullscreen: page.screen ? page.screen.fullscreenAvailable : false
        hasPrevious: page.screen ? page.screen.hasPrevious : false
        hasNext: page.screen ? page.screen.hasNext : false
        isFullscreen: page.screen ? page.screen.isFullscreen : false
        onSeek: (realMs) => page.screen.seekToRealMs(realMs)
        onBack: page.goBack()
        onAudio: page.screen.showAudioSelector()
        onQuality: page.screen.showQualitySelector()
        onSubtitles: page.screen.showSubtitleSelector()
        onToggleFullscreen: page.screen.toggleFullscreen()
        onToggleAlwaysOnTop: page.screen.toggleAlwaysOnTop()
        onToggleScaling: page.screen.toggleScaling()
        onPrevious: page.screen.playPrevious()
        onNext: page.screen.playNext()
        onInput: page.screen.noteInput()
    }

    // The segment at the position, unless the up-next prompt shows.
    SkipSegmentButton {
        objectName: "player-skip-segment"
        readonly property var segment: page.screen ? page.screen.skipSegment : ({})
        visible: chrome.visible && segment.key !== undefined
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 24
        anchors.bottomMargin: chrome.metrics.barHeight + 12
        segmentType: segment.type !== undefined ? segment.type : 0
        startMs: segment.startMs !== undefined ? segment.startMs : 0
        endMs: segment.endMs !== undefined ? segment.endMs : 0
        positionMs: chrome.realPosition
        label: segment.label !== undefined ? segment.label : ""
        onSkipRequested: page.screen.seekToRealMs(endMs)
    }

    // What plays next, near the end.
    UpNextPrompt {
        readonly property var offer: page.screen ? page.screen.upNextPrompt : ({})
        visible: chrome.visible && !!page.screen && page.screen.upNextShown
        countdown: page.screen ? page.screen.upNextCountdown : null
        pillLabel: offer.pillLabel !== undefined ? offer.pillLabel : ""
        eyebrow: offer.eyebrow !== undefined ? offer.eyebrow : ""
        secondaryLine: offer.secondaryLine !== undefined ? offer.secondaryLine : ""
        cardTitle: offer.cardTitle !== undefined ? offer.cardTitle : ""
        onPlay: page.screen.playNext()
        onDismiss: page.screen.cancelUpNext()
        onEngagementChanged: (engaged) => page.screen.setUpNextEngaged(engaged)
    }

    Connections {
        target: page.screen
        function onRevealChrome() { visibility.show() }
    }

    // The statistics overlay, while it is switched on. The screen builds the
    // panel's data once a reading, read here once for its three parts.
    Loader {
        id: statsOverlay
        readonly property var stats: active && page.screen ? page.screen.stats : ({})
        anchors.fill: parent
        active: !!page.screen && page.screen.statsShown && chrome.visible
        source: "qrc:/tavro/playback_stats/PlayerStatsPanel.qml"
        onLoaded: {
            item.rows = Qt.binding(() => statsOverlay.stats.rows ? statsOverlay.stats.rows : [])
            item.throughput = Qt.binding(() => statsOverlay.stats.throughput ? statsOverlay.stats.throughput : [])
            item.buffer = Qt.binding(() => statsOverlay.stats.buffer ? statsOverlay.stats.buffer : [])
            item.copyRequested.connect(() => page.screen.copyStats())
            item.hideRequested.connect(() => page.screen.hideStats())
        }
    }

    // Loading: a spinner and the step under way.
    Column {
        objectName: "player-loading"
        anchors.centerIn: parent
        spacing: 16
        visible: !!page.screen && page.screen.isLoading && !page.screen.hasError
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: parent.visible
        }
        Text {
            objectName: "player-loading-step"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.screen ? page.screen.loadingText : ""
            visible: text.length > 0
            color: "#c3cad2"
            font.pixelSize: 16
        }
    }

    // Error: the text, Retry and Go Back.
    Column {
        objectName: "player-error"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 640)
        spacing: 20
        visible: !!page.screen && page.screen.hasError
        Text {
            objectName: "player-error-text"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.screen ? page.screen.errorText : ""
            color: "#e6eaef"
            font.pixelSize: 18
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            Button {
                objectName: "player-retry"
                text: l10n.messages.commonRetry
                onClicked: page.screen.retry()
            }
            Button {
                objectName: "player-go-back"
                text: l10n.messages.routerGoBack
                onClicked: page.goBack()
            }
        }
    }

    // The location names nothing that can be played from here.
    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 640)
        spacing: 20
        visible: host.unavailable
        Text {
            objectName: "source-player-unavailable"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: l10n.messages.sourcePlayerUnavailable
            color: "#e6eaef"
            font.pixelSize: 18
        }
        Button {
            objectName: "source-player-back"
            anchors.horizontalCenter: parent.horizontalCenter
            text: l10n.messages.routerGoBack
            onClicked: page.goBack()
        }
    }

    // While a player exists every key goes to the screen's bindings (Escape
    // among them: it never leaves the player); before that, Escape leaves.
    Keys.onPressed: (event) => {
        if (page.screen && page.screen.videoPlayer) {
            event.accepted = page.screen.handleKey(event.key, event.modifiers, event.isAutoRepeat)
        } else if (event.key === Qt.Key_Escape) {
            event.accepted = true
            page.goBack()
        }
    }
}
