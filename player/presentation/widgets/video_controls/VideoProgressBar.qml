import QtQuick
import Tavro.VideoControls

// The seek bar in real media time. A tap seeks at once; a horizontal drag
// shows the pointer's position and seeks once, when it ends.
Item {
    id: bar
    objectName: "video-progress-bar"
    property real positionMs: 0
    property real durationMs: 0
    property real bufferMs: 0
    property bool tall: false
    property bool focused: false
    property var scrubFraction: undefined   // a pending keyboard scrub target, 0..1
    property color playedColor: "#4f8cff"
    signal seek(real ms)
    signal scrubStarted()
    signal scrubEnded()

    readonly property var fractions: ChromeMath.progress(positionMs, durationMs, bufferMs)
    property bool hovering: mouse.containsMouse
    property bool dragging: false
    property real dragFraction: 0
    readonly property real displayed: Math.max(0, Math.min(1, dragging ? dragFraction : fractions.played))
    readonly property bool emphasised: hovering || dragging || focused

    implicitHeight: tall ? 44 : 32
    height: implicitHeight

    function seekTo(fraction) { bar.seek(ChromeMath.timeAt(fraction, fractions.durationMs)) }

    property real trackHeight: emphasised ? 6 : 4
    Behavior on trackHeight { NumberAnimation { duration: ChromeMath.reducedMotion ? 0 : 150; easing.type: Easing.OutCubic } }
    property real thumbSize: focused ? 18 : (hovering || dragging ? 14 : 0)
    Behavior on thumbSize { NumberAnimation { duration: ChromeMath.reducedMotion ? 0 : 150; easing.type: Easing.OutCubic } }

    Item {
        id: band
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: 18

        Rectangle {
            objectName: "progress-track"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width; height: bar.trackHeight; radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.22)
        }
        Rectangle {
            objectName: "progress-buffered"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width * bar.fractions.buffered; height: bar.trackHeight; radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.42)
        }
        Item {
            objectName: "progress-played"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width * bar.displayed; height: bar.trackHeight
            clip: !bar.emphasised
            Rectangle {
                width: parent.width + (bar.emphasised ? 0 : height); height: parent.height
                radius: height / 2
                color: bar.playedColor
            }
        }
        Rectangle {
            objectName: "progress-scrub-span"
            visible: bar.scrubFraction !== undefined
            readonly property real from: Math.min(bar.displayed, bar.scrubFraction || 0)
            readonly property real to: Math.max(bar.displayed, bar.scrubFraction || 0)
            x: parent.width * from; width: parent.width * (to - from)
            anchors.verticalCenter: parent.verticalCenter
            height: bar.trackHeight; radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.6)
        }
        Rectangle {
            objectName: "progress-thumb"
            width: bar.thumbSize; height: width; radius: width / 2
            x: parent.width * bar.displayed - width / 2
            anchors.verticalCenter: parent.verticalCenter
            opacity: Math.min(1, bar.thumbSize / 14)
            color: "white"
        }
        Rectangle {
            objectName: "progress-scrub-cursor"
            visible: bar.scrubFraction !== undefined
            width: 20; height: 20; radius: 10
            x: parent.width * (bar.scrubFraction || 0) - 10
            anchors.verticalCenter: parent.verticalCenter
            color: "white"
            border.width: 2
            border.color: Qt.rgba(0, 0, 0, 0.35)
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        cursorShape: Qt.PointingHandCursor
        property real pressX: 0
        onPressed: (event) => { pressX = event.x }
        onPositionChanged: (event) => {
            if (!pressed) return
            if (!bar.dragging && Math.abs(event.x - pressX) >= Qt.styleHints.startDragDistance) {
                bar.dragging = true
                bar.scrubStarted()
                bar.dragFraction = ChromeMath.pointerFraction(pressX, width)
            }
            if (bar.dragging) bar.dragFraction = ChromeMath.pointerFraction(event.x, width)
        }
        onReleased: (event) => {
            if (bar.dragging) {
                // The drag ends where the pointer was let go.
                bar.dragFraction = ChromeMath.pointerFraction(event.x, width)
                bar.seekTo(bar.dragFraction)
                bar.dragging = false
                bar.scrubEnded()
            } else {
                bar.dragFraction = ChromeMath.pointerFraction(event.x, width)
                bar.seekTo(bar.dragFraction)
            }
        }
        onCanceled: if (bar.dragging) { bar.dragging = false; bar.scrubEnded() }
    }
}
