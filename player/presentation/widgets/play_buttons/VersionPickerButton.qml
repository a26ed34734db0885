import QtQuick

// The small round button beside the play pill that offers the other files.
FocusScope {
    id: button
    property color surfaceHighest: "#2a2f36"
    signal pressed()
    objectName: "smart-play-version-picker"
    width: 28; height: 28
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.onPressAction: button.pressed()
    Rectangle { anchors.fill: parent; radius: 14; color: button.surfaceHighest }
    Canvas {
        anchors.centerIn: parent; width: 18; height: 18
        onPaint: { const c = getContext("2d"); c.strokeStyle = Qt.rgba(1, 1, 1, 0.7); c.lineWidth = 2; c.lineCap = "round"; c.beginPath(); c.moveTo(4, 7); c.lineTo(9, 12); c.lineTo(14, 7); c.stroke() }
    }
    Rectangle { anchors.fill: parent; anchors.margins: -3; radius: width / 2; color: "transparent"; border.width: 2; border.color: Qt.rgba(1, 1, 1, 0.6); visible: button.activeFocus }
    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: button.pressed() }
    Keys.onPressed: (e) => { if (e.key === Qt.Key_Return || e.key === Qt.Key_Enter || e.key === Qt.Key_Space) { button.pressed(); e.accepted = true } }
}
