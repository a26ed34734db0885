import QtQuick
import Tavro.VideoControls
import QtQuick.Controls

// The round button of every chrome control. Hover brightens it, a press
// scales it to 0.94, Enter and Space activate it when it has keyboard focus
// (a 2-px ring shows then). Without `onPressed` handlers or while disabled it
// is inert.
FocusScope {
    id: button
    property string glyph: ""
    property real extent: 36
    property real iconSize: 20
    property string tooltip: ""
    property bool interactive: true
    property bool filled: false
    property bool animateIcon: false
    readonly property bool active: enabled && interactive
    signal pressed()

    width: extent
    height: extent
    activeFocusOnTab: active

    property real hover: mouse.containsMouse && active ? 1 : 0
    Behavior on hover { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }

    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    Accessible.onPressAction: if (button.active) button.pressed()

    Item {
        id: face
        anchors.fill: parent
        scale: mouse.pressed && button.active && !ChromeMath.reducedMotion ? 0.94 : 1
        Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.OutCubic } }

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            visible: !button.filled
            color: Qt.rgba(1, 1, 1, 0.08 * button.hover)
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: 3
            radius: width / 2
            visible: button.filled
            color: Qt.tint("#f4efe6", Qt.rgba(1, 1, 1, button.hover))
        }
        Glyph {
            id: icon
            anchors.centerIn: parent
            width: button.iconSize
            height: button.iconSize
            name: button.glyph
            color: button.filled ? "#101010" : "white"
            opacity: button.filled ? (button.enabled ? 1 : 0.3)
                                   : (button.enabled ? 0.92 + 0.08 * button.hover : 0.3)
            onNameChanged: if (button.animateIcon && !ChromeMath.reducedMotion) swap.restart()
            NumberAnimation on scale { id: swap; running: false; from: 0.6; to: 1; duration: 120 }
        }
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: -2
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: Qt.rgba(1, 1, 1, 0.6)
        visible: button.activeFocus
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: button.active ? Qt.PointingHandCursor : Qt.ArrowCursor
        acceptedButtons: button.active ? Qt.LeftButton : Qt.NoButton
        onClicked: if (button.active) button.pressed()
    }

    ToolTip.visible: mouse.containsMouse && tooltip.length > 0
    ToolTip.text: tooltip
    ToolTip.delay: 600

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space
                || event.key === Qt.Key_Select) {
            if (button.active) button.pressed()
            event.accepted = true
        }
    }
}
