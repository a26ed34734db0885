import QtQuick
import Tavro.VideoControls

// "Skip Intro", "Skip Credits", "Skip Ad" from a segment's start millisecond
// until just before its end, in the bottom-right corner above the chrome.
GlassPill {
    id: skip
    objectName: "skip-segment-button"
    property int segmentType: 0       // intro, credits, commercial, unknown
    property real startMs: 0
    property real endMs: 0
    property real positionMs: 0
    property string label: ""
    signal skipRequested()
    visible: ChromeMath.skipShown(segmentType, startMs, endMs, positionMs)
    onTapped: skipRequested()
    Glyph { anchors.verticalCenter: parent.verticalCenter; width: 18; height: 18; name: "fast-forward"; color: Qt.rgba(1, 1, 1, 0.8) }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: skip.label
        textFormat: Text.PlainText
        color: Qt.rgba(1, 1, 1, 0.8)
        font.pixelSize: 13
        font.weight: Font.Medium
    }
}
