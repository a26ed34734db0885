// The ring keyboard focus draws around a control: 2 pixels along its
// corners, white at 60 % unless told otherwise; `outset` moves it outside
// the control's edge. A control that draws its own background places one
// inside it; `FocusHighlight` wraps a view that is not a control.
import QtQuick

Rectangle {
    property bool shown: false
    property color ringColor: "white"
    property real ringOpacity: 0.6
    property real outset: 0

    objectName: "focus-ring"
    anchors.fill: parent
    anchors.margins: -outset
    visible: shown
    color: "transparent"
    border.width: 2
    border.color: Qt.rgba(ringColor.r, ringColor.g, ringColor.b, ringOpacity)
}
