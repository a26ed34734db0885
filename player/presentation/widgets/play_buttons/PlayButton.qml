import QtQuick

// The round play button of cards: a 52-px disc in the primary colour.
FocusScope {
    id: button
    property color primary: "#4f8cff"
    signal pressed()
    width: 52; height: 52
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.onPressAction: button.pressed()
    scale: mouse.pressed ? 0.9 : 1
    Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.InOutQuad } }
    Rectangle {
        anchors.fill: parent; radius: width / 2; color: button.primary
        Rectangle { anchors.fill: parent; anchors.topMargin: 4; anchors.bottomMargin: -4; z: -1; radius: width / 2; color: Qt.rgba(button.primary.r, button.primary.g, button.primary.b, 0.4) }
    }
    Canvas {
        anchors.centerIn: parent; anchors.horizontalCenterOffset: 3
        width: 28; height: 28
        onPaint: { const c = getContext("2d"); c.fillStyle = "white"; c.beginPath(); c.moveTo(7, 4); c.lineTo(23, 14); c.lineTo(7, 24); c.closePath(); c.fill() }
    }
    Rectangle { anchors.fill: parent; anchors.margins: -3; radius: width / 2; color: "transparent"; border.width: 2; border.color: Qt.rgba(1, 1, 1, 0.6); visible: button.activeFocus }
    MouseArea { id: mouse; anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: button.pressed() }
    Keys.onPressed: (e) => { if (e.key === Qt.Key_Return || e.key === Qt.Key_Enter || e.key === Qt.Key_Space) { button.pressed(); e.accepted = true } }
}
