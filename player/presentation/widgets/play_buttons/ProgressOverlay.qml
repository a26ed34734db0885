import QtQuick
import Tavro.PlayButtons

// A 4-px bar along the bottom of the artwork, filled up to the percent
// watched (held to 0..100; anything that is not a number counts as 0).
Rectangle {
    id: overlay
    objectName: "progress-overlay"
    property real progress: 0
    property color primary: "#4f8cff"
    property color surfaceHighest: "#2a2f36"
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    height: 4
    color: surfaceHighest
    Rectangle {
        objectName: "progress-overlay-fill"
        width: parent.width * PlayButtonsMath.overlayFraction(overlay.progress)
        height: parent.height
        color: overlay.primary
    }
}
