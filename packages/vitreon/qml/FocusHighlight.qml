// The focus ring of focusable views: a 2-pixel ring in front of the content
// while focus came from the keyboard, and Enter, Space and Select activate.
// Without `onActivate` handlers (`activatable` false) it takes no focus.
import QtQuick
import QtQuick.Templates as T

T.Control {
    id: root

    property bool activatable: true
    property color ringColor: "white"
    property real ringOpacity: 0.6
    property real borderRadius: 0
    property bool circular: false
    default property alias content: holder.data

    signal activated()

    focusPolicy: activatable ? Qt.StrongFocus : Qt.NoFocus
    hoverEnabled: false
    padding: 0
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Keys.onPressed: (event) => {
        if (!root.activatable) return
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space
                || event.key === Qt.Key_Select) {
            event.accepted = true
            root.activated()
        }
    }

    contentItem: Item {
        id: holder
    }

    FocusRing {
        objectName: "focus-highlight-ring"
        shown: root.visualFocus
        z: 1
        radius: root.circular ? Math.min(width, height) / 2 : root.borderRadius
        ringColor: root.ringColor
        ringOpacity: root.ringOpacity
    }
}
