import QtQuick
import QtQuick.Controls
import Tavro.Toast
import Tavro.VideoControls
import Vitreon

// The control layer over playing video: top bar, bottom bar with title,
// progress, time codes, transport, volume and secondary buttons, the scrim
// behind it and the buffering spinner. It fades out 3 s after it was last
// revealed while the video plays; subtitles rise above it while it shows.
//
// `player` is the video player wrapper: playing, position, duration, buffer
// (milliseconds of player time), buffering, volume (0..100), play(), pause()
// and setVolume(v). Real media time is player time plus `startOffsetMs`.
FocusScope {
    id: chrome
    objectName: "playback-chrome"

    property var player
    property real startOffsetMs: 0
    property real totalDurationMs: 0      // the real duration when known, else 0
    property string title: ""             // empty: no title block
    property string kicker: ""
    property bool castAvailable: false
    property bool castConnected: false
    property bool castConnecting: false
    property bool hasQuality: false
    property bool hasFullscreen: false
    property bool hasPrevious: false
    property bool hasNext: false
    property bool isFullscreen: false
    property bool alwaysOnTop: false
    property int audioTrackCount: 0
    property string audioLabel: ""
    property string subtitleLabel: ""
    property string qualityLabel: ""
    property int scaling: 0               // 0 fit, 1 fill
    property bool routeCurrent: true
    property ChromeVisibilityController visibility: null
    property SubtitleLiftHandle subtitleLift: null
    property color playedColor: "#4f8cff"
    property var scrubFraction: undefined   // the pending keyboard scrub target, 0..1
    // Room kept free below the bottom bar: what floats over the page's
    // bottom edge (the cast bar) leaves the controls uncovered.
    property real bottomInset: 0
    property alias playPauseButton: transport.playPause

    signal seek(real realMs)
    signal back()
    signal cast()
    signal audio()
    signal subtitles()
    signal quality()
    signal toggleFullscreen()
    signal toggleAlwaysOnTop()
    signal toggleScaling()
    signal previous()
    signal next()
    signal input()

    // The compact layout (compact bottom bar, secondary buttons in the top
    // bar) is never chosen by width; it is here for a caller that asks.
    property bool forceCompact: false
    readonly property var metrics: forceCompact ? ChromeMath.compactMetrics(width) : ChromeMath.metrics(width)
    readonly property bool playing: player ? !!player.playing : false
    readonly property real realPosition: startOffsetMs + (player ? player.position : 0)
    readonly property real realDuration: totalDurationMs > 0 ? totalDurationMs : startOffsetMs + (player ? player.duration : 0)
    readonly property real realBuffer: startOffsetMs + (player ? player.buffer : 0)
    readonly property bool hasTitle: title.length > 0
    property bool scrubbing: false
    readonly property alias shown: state.visible

    function hide() { state.hide() }
    function reveal() { state.show() }
    function seekBy(deltaMs) { chrome.seek(ChromeMath.seekTarget(realPosition, realDuration, deltaMs)) }

    Component {
        id: clusterComponent
        SecondaryCluster {
            spacing: chrome.metrics.clusterGap
            audioTrackCount: chrome.audioTrackCount
            audioLabel: chrome.audioLabel
            subtitleLabel: chrome.subtitleLabel
            qualityLabel: chrome.qualityLabel
            hasQuality: chrome.hasQuality
            hasFullscreen: chrome.hasFullscreen
            hasAlwaysOnTop: chrome.metrics.showAlwaysOnTop
            isFullscreen: chrome.isFullscreen
            alwaysOnTop: chrome.alwaysOnTop
            onSubtitles: chrome.subtitles()
            onAudio: chrome.audio()
            onQuality: chrome.quality()
            onToggleFullscreen: chrome.toggleFullscreen()
            onToggleAlwaysOnTop: chrome.toggleAlwaysOnTop()
        }
    }

    ChromeVisibility {
        id: state
        playing: chrome.playing
        holdVisible: chrome.scrubbing
        routeCurrent: chrome.routeCurrent
        windowDragEnabled: !chrome.isFullscreen
        controller: chrome.visibility
        onInput: chrome.input()
        onDoubleTapped: if (chrome.hasFullscreen) chrome.toggleFullscreen()
    }

    // 0 hidden, 1 shown: in over 150 ms (ease-out cubic), out over 200 ms
    // (the standard ease-in-out curve).
    property real fade: state.visible ? 1 : 0
    Behavior on fade {
        NumberAnimation {
            duration: ChromeMath.reducedMotion ? 0 : (state.visible ? 150 : 200)
            easing.type: state.visible ? Easing.OutCubic : Easing.BezierSpline
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
    }

    // The surface under everything: taps toggle, drags move the window.
    MouseArea {
        id: surface
        objectName: "playback-surface"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: state.visible ? Qt.ArrowCursor : Qt.BlankCursor
        onPressed: (event) => state.videoPressed(Qt.point(event.x, event.y))
        onPositionChanged: (event) => { if (pressed) state.videoMoved(Qt.point(event.x, event.y)) }
        onReleased: state.videoReleased()
        onCanceled: state.videoReleased()
        onClicked: state.videoTapped()
        onDoubleClicked: state.videoDoubleTapped()
    }
    // Only real movement reveals: the scene changing under a resting pointer
    // (the fade itself) brings hover events at the same position.
    HoverHandler {
        id: playerHover
        property point last: Qt.point(-1, -1)
        onPointChanged: {
            const p = point.scenePosition
            if (p.x === last.x && p.y === last.y) return
            last = Qt.point(p.x, p.y)
            state.pointerMoved()
        }
        onHoveredChanged: if (!hovered) { last = Qt.point(-1, -1); state.pointerExitedPlayer() }
    }

    // Parts of the content that take the pointer hold the chrome while the
    // pointer rests on them.
    property int hotAreas: 0
    onHotAreasChanged: hotAreas > 0 ? state.pointerEnteredControls() : state.pointerExitedControls()
    component HotArea: Item {
        HoverHandler {
            onHoveredChanged: chrome.hotAreas += hovered ? 1 : -1
        }
        TapHandler {
            gesturePolicy: TapHandler.DragThreshold
            grabPermissions: PointerHandler.ApprovesTakeOverByAnything
            onPressedChanged: if (pressed) state.pointerPressedOnControls()
        }
    }

    // The fade as the views that move with the chrome read it
    // (`ChromeAnimation.animation` below the content).
    ChromeFade {
        id: fadeAnimation
        value: chrome.fade
        forward: state.visible
    }

    Item {
        id: content
        objectName: "chrome-content"
        anchors.fill: parent
        ChromeAnimation.animation: fadeAnimation
        opacity: chrome.fade
        visible: opacity > 0
        enabled: state.visible

        ChromeScrimBand {
            id: scrim
            objectName: "chrome-scrim-bottom"
            anchors.fill: parent
            plateau: chrome.metrics.barHeight - chrome.metrics.titleBlockExtent + chrome.bottomInset
            titleExtent: chrome.hasTitle ? chrome.metrics.titleBlockExtent : 0
        }

        Item {
            objectName: "playback-chrome-safe-content"
            anchors.fill: parent
            anchors.bottomMargin: chrome.bottomInset

            ChromeSubtitleLift {
                id: lift
                reference: chrome
                gap: chrome.metrics.compact ? 8 : 12
                restRoom: chrome.bottomInset
                lift: chrome.subtitleLift
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: chrome.metrics.barHeight

                // Toasts keep above the bar while it shows or fades in, and
                // may come down as soon as it starts to fade out (the rule the
                // subtitles follow); it sinks 8 as it fades out.
                ToastObstruction {
                    objectName: "chrome-toast-obstruction"
                    edge: 1
                    active: lift.chromeShown
                    anchors.fill: parent
                    transform: Translate { y: (1 - chrome.fade) * (ChromeMath.reducedMotion ? 0 : 8) }

                    FocusScope {
                        id: bottomBar
                        objectName: "chrome-bottom-bar"
                        width: parent.width
                        height: parent.height
                        focus: true

                        Column {
                            x: chrome.metrics.gutter
                            y: chrome.metrics.compact ? 6 : 12
                            width: bottomBar ? bottomBar.width - 2 * chrome.metrics.gutter : 0

                            Item {
                                width: parent.width
                                height: chrome.metrics.titleBlockExtent
                                ChromeTitleBlock {
                                    visible: chrome.hasTitle
                                    width: parent.width
                                    title: chrome.title
                                    kicker: chrome.kicker
                                    compact: chrome.metrics.compact
                                }
                            }
                            Item {
                                width: parent.width
                                height: chrome.metrics.compact ? 44 : (chrome.metrics.tallScrubber ? 44 : 32)
                                HotArea {
                                    id: elapsedBox
                                    anchors.left: parent.left
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: elapsed.width; height: elapsed.height
                                    FixedDigitText {
                                        id: elapsed
                                        objectName: "osd-elapsed"
                                        text: ChromeMath.timecode(chrome.realPosition)
                                    }
                                }
                                HotArea {
                                    id: progressBox
                                    anchors.left: elapsedBox.right
                                    anchors.leftMargin: 12
                                    anchors.right: remainingBox.left
                                    anchors.rightMargin: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    height: progressBar.height
                                    VideoProgressBar {
                                        id: progressBar
                                        width: parent.width
                                        tall: chrome.metrics.tallScrubber
                                        positionMs: chrome.realPosition
                                        durationMs: chrome.realDuration
                                        bufferMs: chrome.realBuffer
                                        playedColor: chrome.playedColor
                                        scrubFraction: chrome.scrubFraction
                                        onSeek: (ms) => chrome.seek(ms)
                                        onScrubStarted: chrome.scrubbing = true
                                        onScrubEnded: chrome.scrubbing = false
                                    }
                                }
                                HotArea {
                                    id: remainingBox
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: remaining.width; height: remaining.height
                                    FixedDigitText {
                                        id: remaining
                                        objectName: "osd-remaining"
                                        text: "-" + ChromeMath.timecode(Math.max(0, chrome.realDuration - chrome.realPosition))
                                    }
                                }
                            }
                            Item { visible: !chrome.metrics.compact; width: 1; height: 8 }
                            Item {
                                id: controlRow
                                visible: !chrome.metrics.compact
                                width: parent.width
                                height: 44
                                readonly property real side: Math.max(0, (width - transport.width) / 2)
                                HotArea {
                                    anchors.left: parent.left
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: volumeCluster.width; height: volumeCluster.height
                                    VolumeCluster {
                                        id: volumeCluster
                                        // Kept while hidden, so the remembered volume survives.
                                        visible: chrome.metrics.showVolume
                                        player: chrome.player
                                    }
                                }
                                HotArea {
                                    x: controlRow.side
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: transport.width; height: transport.height
                                    TransportCluster {
                                        id: transport
                                        focus: true
                                        player: chrome.player
                                        compactTransport: chrome.metrics.compactTransport
                                        hasPrevious: chrome.hasPrevious
                                        hasNext: chrome.hasNext
                                        onBack10: chrome.seekBy(-10000)
                                        onForward10: chrome.seekBy(10000)
                                        onPrevious: chrome.previous()
                                        onNext: chrome.next()
                                    }
                                }
                                HotArea {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Math.min(secondary.width, controlRow.side)
                                    height: 32
                                    Loader {
                                        id: secondary
                                        anchors.right: parent.right
                                        sourceComponent: clusterComponent
                                        scale: width > parent.width && width > 0 ? parent.width / width : 1
                                        transformOrigin: Item.Right
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Item {
            id: topSlot
            objectName: "player-top-bar-slot"
            x: 16; y: 16
            width: parent.width - 32
            height: 40
            HotArea {
                anchors.fill: parent
                ChromeTopBar {
                    anchors.fill: parent
                    transform: Translate { y: -(1 - chrome.fade) * (ChromeMath.reducedMotion ? 0 : 6) }
                    castAvailable: chrome.castAvailable
                    castConnected: chrome.castConnected
                    castConnecting: chrome.castConnecting
                    scaling: chrome.scaling
                    compact: chrome.metrics.compact
                    cluster: chrome.metrics.compact ? clusterComponent : null
                    onBack: chrome.back()
                    onCast: chrome.cast()
                    onToggleScaling: chrome.toggleScaling()
                }
            }
        }
    }

    BufferingIndicator {
        anchors.centerIn: parent
        player: chrome.player
    }
}
