import QtQuick
import Tavro.PlayButtons

// The progress bar of an item in progress; nothing otherwise.
Item {
    id: root
    property var watched: undefined
    property var progress: undefined
    property var unwatchedCount: undefined
    readonly property real percent: PlayButtonsMath.watchProgress(watched, progress, unwatchedCount)
    anchors.fill: parent
    ProgressOverlay {
        visible: root.percent >= 0
        progress: Math.max(0, root.percent)
    }
}
