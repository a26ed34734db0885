// One toast on screen: rises 8 pixels and fades in, fades out when replaced
// or closed; hovering pauses it; a downward drag past 24 pixels or a fling
// faster than 300 pixels a second closes it.
import QtQuick
import Tavro.Toast
import Vitreon

Item {
    id: view

    property ToastController controller
    property int toastId: -1
    property bool leaving: false
    property bool reducedMotion: Motion.reduced
    signal gone()

    // Copied when shown, so a leaving toast keeps its text.
    property string message
    property string kind
    property string icon
    property string actionLabel
    Component.onCompleted: {
        message = controller.message
        kind = controller.kind
        icon = controller.icon
        actionLabel = controller.actionLabel
        appear.start()
    }

    property real t: 0
    property real dragOffset: 0
    implicitWidth: pill.implicitWidth
    implicitHeight: pill.implicitHeight
    width: implicitWidth
    height: implicitHeight
    opacity: t
    transform: Translate { y: (view.reducedMotion ? 0 : (1 - view.t) * 8) + view.dragOffset }

    NumberAnimation { id: appear; target: view; property: "t"; to: 1; duration: 200; easing.type: Easing.OutCubic }
    NumberAnimation {
        id: disappear
        target: view
        property: "t"
        to: 0
        duration: 200
        easing.type: Easing.OutCubic
        onFinished: view.gone()
    }
    onLeavingChanged: if (leaving) { appear.stop(); disappear.start() }

    ToastPill {
        id: pill
        message: view.message
        kind: view.kind
        icon: view.icon
        actionLabel: view.actionLabel
        onActionPressed: view.controller.runAction(view.toastId)
    }

    HoverHandler {
        onHoveredChanged: hovered ? view.controller.pause(view.toastId) : view.controller.resume(view.toastId)
    }

    DragHandler {
        id: drag
        target: null
        xAxis.enabled: false
        property real startY: 0
        onActiveChanged: {
            if (active) {
                startY = centroid.scenePosition.y
                return
            }
            const velocity = centroid.velocity.y
            if (view.dragOffset > 24 || velocity > 300) view.controller.close(view.toastId)
            else view.dragOffset = 0
        }
        onCentroidChanged: if (active) view.dragOffset = Math.max(0, centroid.scenePosition.y - startY)
    }
}
