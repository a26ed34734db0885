import QtQuick
import QtQuick.Controls
import Tavro.Core
import Tavro.Foundation
import Tavro.Player
import Tavro.PlayerScreen
import Tavro.VideoControls
import "qrc:/tavro/video_controls"
import "qrc:/tavro/video_surface"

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
        video: videoSurface.textureVideo
    }

    ChromeVisibilityController { id: chromeVisibility }

    // The room the floating cast bar takes at the page's bottom while it
    // shows (a film played here while a cast stays connected): the controls
    // and prompts over the video keep above it.
    readonly property var dockExtents: InheritedScope.inherited.dockExtents
    readonly property real castBarRoom: dockExtents ? dockExtents.layout.pageClearance : 0

    // The chrome, once the video surface has built it.
    readonly property Item chrome: videoSurface.controls
    readonly property bool chromeShown: !!chrome && chrome.visible

    // The video, on the output the host chose, with the chrome over it.
    PlayerVideoSurface {
        id: videoSurface
        anchors.fill: parent
        visible: !page.screen || !page.screen.casting
        output: host.videoOutput
        player: page.screen ? page.screen.videoPlayer : null
        scaling: page.screen ? page.screen.scaling : 0
        subtitleSize: page.screen ? page.screen.subtitleSize : 1
        textureSubtitleLift: host.subtitleLift
        controlsBuilder: chromeBuilder
    }

    Component {
        id: chromeBuilder
        PlaybackChrome {
            anchors.fill: parent
            visible: !!page.screen && !page.screen.isLoading && !page.screen.hasError && !page.screen.casting
            player: page.screen ? page.screen.player : null
            castAvailable: page.screen ? page.screen.castButtonShown : false
            castConnecting: page.screen ? page.screen.castConnection === 1 : false
            castConnected: page.screen ? (page.screen.castConnection === 2 || page.screen.castConnection === 3) : false
            visibility: chromeVisibility
            subtitleLift: videoSurface.subtitleLift
            bottomInset: page.castBarRoom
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
            onCast: page.screen.showCastDevicePicker()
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
    }

    // The segment at the position, unless the up-next prompt shows.
    SkipSegmentButton {
        objectName: "player-skip-segment"
        readonly property var segment: page.screen ? page.screen.skipSegment : ({})
        visible: page.chromeShown && segment.key !== undefined
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 24
        anchors.bottomMargin: (page.chrome ? page.chrome.metrics.barHeight : 0) + 12 + page.castBarRoom
        segmentType: segment.type !== undefined ? segment.type : 0
        startMs: segment.startMs !== undefined ? segment.startMs : 0
        endMs: segment.endMs !== undefined ? segment.endMs : 0
        positionMs: page.chrome ? page.chrome.realPosition : 0
        label: segment.label !== undefined ? segment.label : ""
        onSkipRequested: page.screen.seekToRealMs(endMs)
    }

    // What plays next, near the end.
    UpNextPrompt {
        readonly property var offer: page.screen ? page.screen.upNextPrompt : ({})
        anchors.bottomMargin: page.castBarRoom
        visible: page.chromeShown && !!page.screen && page.screen.upNextShown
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
        function onRevealChrome() { chromeVisibility.show() }
    }

    // The statistics overlay, while it is switched on. The screen builds the
    // panel's data once a reading, read here once for its three parts.
    Loader {
        id: statsOverlay
        readonly property var stats: active && page.screen ? page.screen.stats : ({})
        anchors.fill: parent
        active: !!page.screen && page.screen.statsShown && page.chromeShown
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
        visible: !!page.screen && page.screen.isLoading && !page.screen.hasError && !page.screen.casting
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: parent.visible
        }
        Text {
            objectName: "player-loading-step"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.screen ? page.screen.loadingText : ""
            textFormat: Text.PlainText
            visible: text.length > 0
            color: "#c3cad2"
            font.pixelSize: 16
        }
    }

    // Error: the error view in place of the picture (an error
    // after playback started would otherwise sit on its last frame).
    Rectangle {
        objectName: "player-error-backdrop"
        anchors.fill: parent
        color: "black"
        visible: !!page.screen && page.screen.hasError && !page.screen.casting
    }
    // The cast placeholder is never covered by what happened here.
    PlayerErrorView {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 640)
        visible: !!page.screen && page.screen.hasError && !page.screen.casting
        message: page.screen ? page.screen.errorText : ""
        onRetry: page.screen.retry()
        onGoBack: page.goBack()
    }

    // The loading, error and waiting views have no chrome: a top bar with
    // only the cast button lets the user cast from them.
    Item {
        objectName: "player-cast-only-top-bar"
        x: 16; y: 16
        width: parent.width - 32
        height: 40
        visible: !!page.screen && page.screen.castButtonShown && !page.screen.casting
                 && (page.screen.isLoading || page.screen.hasError)
        ChromeTopBar {
            anchors.fill: parent
            showBack: false
            hasScaling: false
            castAvailable: true
            castConnecting: page.screen ? page.screen.castConnection === 1 : false
            castConnected: page.screen ? (page.screen.castConnection === 2 || page.screen.castConnection === 3) : false
            onCast: page.screen.showCastDevicePicker()
        }
    }

    // While a receiver plays the item: what plays where, the segment the
    // receiver is in, and a way back that leaves the cast running.
    Item {
        id: castPlaceholder
        objectName: "cast-placeholder"
        anchors.fill: parent
        visible: !!page.screen && page.screen.casting
        readonly property bool lost: !!page.screen && page.screen.castLost

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: -parent.height * 0.08
            width: Math.min(parent.width - 48, 560)
            spacing: 16
            Glyph {
                objectName: castPlaceholder.lost ? "cast-placeholder-icon-lost" : "cast-placeholder-icon"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 96; height: 96
                name: castPlaceholder.lost ? "cast" : "cast-connected"
                color: castPlaceholder.lost ? "#8a9099" : "#4f8cff"
            }
            Text {
                objectName: "cast-placeholder-status"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: page.screen ? page.screen.castStatus : ""
                color: "#c3cad2"
                font.pixelSize: 16
            }
            Text {
                objectName: "cast-placeholder-title"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: page.screen ? page.screen.castTitle : ""
                color: "#f2f4f7"
                font.pixelSize: 24
                font.weight: Font.DemiBold
            }
        }

        SkipSegmentButton {
            objectName: "cast-placeholder-skip"
            readonly property var segment: page.screen ? page.screen.castSkipSegment : ({})
            visible: castPlaceholder.visible && segment.key !== undefined
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: 24
            anchors.bottomMargin: 48 + page.castBarRoom
            segmentType: segment.type !== undefined ? segment.type : 0
            startMs: segment.startMs !== undefined ? segment.startMs : 0
            endMs: segment.endMs !== undefined ? segment.endMs : 0
            positionMs: segment.positionMs !== undefined ? segment.positionMs : 0
            label: segment.label !== undefined ? segment.label : ""
            onSkipRequested: page.screen.castSkipToMs(endMs)
        }

        OsdPill {
            objectName: "cast-placeholder-back"
            x: 8; y: 8
            width: 40; height: 40; radius: 20
            Glyph { anchors.centerIn: parent; width: 22; height: 22; name: "chevron-left"; color: Qt.rgba(1, 1, 1, 0.8) }
            Accessible.role: Accessible.Button
            Accessible.name: l10n.messages.commonBack
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: page.goBack() }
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

    // While a player exists the keys go to the screen's bindings first: during
    // playback they swallow Escape (it never ends what plays); an Escape they
    // pass on (the media has ended, the error view shows, or the player is
    // gone) leaves, as before a player exists. The back keys (Alt+Left, Back) always leave.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Back || (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier))) {
            event.accepted = true
            page.goBack()
            return
        }
        if (page.screen && page.screen.videoPlayer
                && page.screen.handleKey(event.key, event.modifiers, event.isAutoRepeat)) {
            event.accepted = true
        } else if (event.key === Qt.Key_Escape && !event.isAutoRepeat) {
            event.accepted = true
            page.goBack()
        } else {
            event.accepted = false
        }
    }
}
