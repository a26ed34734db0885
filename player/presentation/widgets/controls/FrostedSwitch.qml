// The frosted look's switch: a 40 x 24 track in the accent colour when on,
// a 20-pixel white thumb; tap, Select, Enter or Space toggles it. Without
// `interactive` it is 38 % transparent and takes neither taps nor focus.
import QtQuick
import Tavro.Theme
import Vitreon

FocusScope {
    id: root

    property bool checked: false
    property bool interactive: true
    property bool reducedMotion: Motion.reduced
    signal toggled(bool checked)

    readonly property int duration: reducedMotion ? 0 : 160
    // What it draws: the track, without the taller box that takes taps.
    readonly property size drawnSize: Qt.size(track.width, track.height)

    implicitWidth: 40
    implicitHeight: 48
    opacity: interactive ? 1 : 0.38
    activeFocusOnTab: interactive

    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onToggleAction: toggle()
    Accessible.onPressAction: toggle()

    function toggle() { if (interactive) root.toggled(!checked) }

    Keys.onPressed: (event) => {
        if (!interactive) return
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space
                || event.key === Qt.Key_Select) {
            event.accepted = true
            toggle()
        }
    }

    PressScale {
        anchors.fill: parent
        pressEnabled: root.interactive
        reducedMotion: root.reducedMotion

        Rectangle {
            id: track
            objectName: "app-switch-track"
            anchors.centerIn: parent
            width: 40
            height: 24
            radius: 12
            color: root.checked ? Theme.palette.primary : Theme.palette.border
            Behavior on color { ColorAnimation { duration: root.duration; easing.type: Easing.OutQuad } }
            Rectangle {
                objectName: "app-switch-thumb"
                width: 20
                height: 20
                radius: 10
                y: 2
                x: root.checked ? parent.width - width - 2 : 2
                color: "white"
                Behavior on x { NumberAnimation { duration: root.duration; easing.type: Easing.OutQuad } }
            }
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: "transparent"
                visible: root.activeFocus
                border.width: 1.5
                border.color: "white"
            }
        }
    }

    TapHandler {
        enabled: root.interactive
        onTapped: { root.forceActiveFocus(); root.toggle() }
    }
}
