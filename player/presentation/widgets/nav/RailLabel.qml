import QtQuick
import Vitreon

// What the expanded rail reveals: fades in (200 ms, the first 40 % at 0) and
// out (100 ms), at once when motion is reduced; while hidden it takes no
// pointer and no focus.
Item {
    id: label
    property bool visibleLabel: false
    property bool reducedMotion: Motion.reduced
    default property alias content: holder.data

    implicitHeight: holder.childrenRect.height
    opacity: visibleLabel ? 1 : 0
    enabled: visibleLabel
    Behavior on opacity {
        SequentialAnimation {
            PauseAnimation { duration: label.visibleLabel && !label.reducedMotion ? 80 : 0 }
            NumberAnimation { duration: label.reducedMotion ? 0 : (label.visibleLabel ? 120 : 100) }
        }
    }
    Item { id: holder; anchors.fill: parent }
}
