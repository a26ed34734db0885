// Tracks press, hover and the pointer over a liquid glass control, swells it
// to 104 % while pressed (shifted at most a pixel toward the finger), and
// publishes the state through `GlassPointer` for the lens.
import QtQuick
import Vitreon

Item {
    id: root

    property bool interactive: true
    property bool reducedMotion: Motion.reduced
    default property alias content: moved.data

    property bool pressed: false
    property bool hovered: false
    property bool hasPointer: false
    property point pointer: Qt.point(0, 0)

    function fraction(x, y) {
        if (width <= 0 || height <= 0) return null
        return Qt.point(Math.max(0, Math.min(1, x / width)), Math.max(0, Math.min(1, y / height)))
    }

    onInteractiveChanged: if (!interactive) { pressed = false; hovered = false; hasPointer = false }

    readonly property bool publishesPointer: interactive && hasPointer && !reducedMotion
    function publish() {
        root.GlassPointer.publish(interactive && pressed, interactive && hovered, publishesPointer, pointer)
    }
    onPressedChanged: publish()
    onHoveredChanged: publish()
    onPointerChanged: publish()
    onHasPointerChanged: publish()
    Component.onCompleted: publish()

    HoverHandler {
        enabled: root.interactive
        onHoveredChanged: root.hovered = hovered
    }

    PointHandler {
        enabled: root.interactive
        acceptedButtons: Qt.LeftButton
        grabPermissions: PointerHandler.ApprovesTakeOverByAnything
        onActiveChanged: {
            if (active) {
                const f = root.fraction(point.position.x, point.position.y)
                root.pressed = true
                root.hasPointer = f !== null
                if (f !== null) root.pointer = f
            } else {
                root.pressed = false
                root.hasPointer = false
            }
        }
        onPointChanged: {
            if (!active) return
            const f = root.fraction(point.position.x, point.position.y)
            if (f !== null) root.pointer = f
        }
    }

    Item {
        id: moved
        width: root.width
        height: root.height
        readonly property bool shifted: root.publishesPointer && root.pressed
        x: shifted ? (root.pointer.x - 0.5) * 2 : 0
        y: shifted ? (root.pointer.y - 0.5) * 2 : 0
        transformOrigin: Item.Center
        scale: root.interactive && root.pressed && !root.reducedMotion ? 1.04 : 1.0
        Behavior on scale {
            NumberAnimation {
                duration: root.reducedMotion ? 0 : 180
                easing.type: Easing.OutBack
            }
        }
    }
}
