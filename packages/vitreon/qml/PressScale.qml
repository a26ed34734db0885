// Shrinks its content to 97 % while it is pressed by the pointer or by an
// activation key held while focus is inside it. It never takes an event for
// itself: the control underneath still gets the press and the key.
import QtQuick
import Vitreon

Item {
    id: root

    property bool pressEnabled: true
    // Reduced motion: no scaling at all.
    property bool reducedMotion: Motion.reduced
    default property alias content: scaled.data

    readonly property bool down: pressEnabled && (pointer.active || keys.keyDown)

    KeyActivation {
        id: keys
        target: root
    }

    PointHandler {
        id: pointer
        grabPermissions: PointerHandler.ApprovesTakeOverByAnything
        acceptedButtons: Qt.LeftButton
    }

    Item {
        id: scaled
        objectName: "press-scale"
        anchors.fill: parent
        transformOrigin: Item.Center
        scale: root.reducedMotion ? 1.0 : (root.down ? 0.97 : 1.0)
        Behavior on scale {
            enabled: !root.reducedMotion
            NumberAnimation {
                duration: root.down ? 120 : 160
                easing.type: Easing.OutQuad
            }
        }
    }
}
