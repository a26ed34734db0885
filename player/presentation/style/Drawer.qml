// Drawers; from the bottom edge they are bottom sheets with rounded top
// corners.
import QtQuick
import QtQuick.Templates as T
import Tavro.Theme

T.Drawer {
    id: control

    parent: T.Overlay.overlay
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    topPadding: edge === Qt.BottomEdge ? 20 : 0

    enter: Transition { SmoothedAnimation { velocity: 5 } }
    exit: Transition { SmoothedAnimation { velocity: 5 } }

    background: Rectangle {
        color: Theme.palette.surface
        radius: control.edge === Qt.BottomEdge ? 20 : 0
        Rectangle {
            visible: control.edge === Qt.BottomEdge
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
    }

    T.Overlay.modal: Rectangle { color: Theme.roles.scrim }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
