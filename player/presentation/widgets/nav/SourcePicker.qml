import QtQuick
import QtQuick.Controls
import Tavro.Shell
import Vitreon

// The source picker as a popover beside or below its anchor, while the rail
// shows (SourceSwitcher opens it as a glass sheet otherwise). `finished`
// carries the model, whose choice is none when the picker was dismissed. The
// popover grows out of the control that opened it (`alignment`, its place in
// the window; the centre when there is none) in the liquid look, and only
// fades in the frosted look or when motion is reduced.
Popup {
    id: picker

    property string currentSourceId: ""
    property rect anchorRect: Qt.rect(0, 0, 0, 0)
    property point alignment: Qt.point(0, 0)
    property bool reducedMotion: Motion.reduced
    // The opening animation, 0 closed to 1 open.
    property real shown: 0
    property bool closing: false

    signal finished(var pickerModel)

    ShellRules { id: rules }

    readonly property rect placement: rules.popoverPlacement(anchorRect, parent ? parent.width : 0,
                                                             parent ? parent.height : 0)
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: placement.x
    y: placement.y
    width: placement.width
    height: Math.min(placement.height, list.rowsHeight + 16)
    padding: 0

    enter: Transition { NumberAnimation { property: "shown"; from: 0; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "shown"; to: 0; duration: 150 } }
    onAboutToShow: closing = false
    onAboutToHide: closing = true

    background: Item {}

    onClosed: list.pickerModel.dismiss()
    Connections { target: list.pickerModel; function onClosed() { picker.close(); picker.finished(list.pickerModel) } }

    contentItem: GlassEmergence {
        alignment: picker.alignment
        progress: picker.shown
        closing: picker.closing
        reducedMotion: picker.reducedMotion || !Glass.liquid

        GlassPopoverSurface { anchors.fill: parent }

        SourcePickerList {
            id: list
            anchors.fill: parent
            anchors.margins: 8
            currentSourceId: picker.currentSourceId
        }
    }

    // Keyboard focus goes to the current row once the list is laid out.
    onOpened: Qt.callLater(list.focusCurrent)
}
