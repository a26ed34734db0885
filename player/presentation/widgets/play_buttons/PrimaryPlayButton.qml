import QtQuick

// The prominent play pill of hero areas and detail pages: a white pill while
// enabled, the highest surface colour while disabled (no action).
FocusScope {
    id: button
    property string label: ""
    property bool iconOnly: false
    property bool grouped: false
    property bool hasAction: true
    property color surfaceHighest: "#2a2f36"
    property color background: "#0f1216"
    property color textTertiary: "#7d858f"
    property color primary: "#4f8cff"
    signal pressed()
    objectName: "primary-play-pill"
    implicitWidth: row.implicitWidth + (iconOnly ? 22 : 44)
    implicitHeight: 48
    width: implicitWidth; height: implicitHeight
    activeFocusOnTab: hasAction
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (button.hasAction) button.pressed()
    scale: mouse.pressed && hasAction ? 0.95 : 1
    Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.InOutQuad } }

    Rectangle { anchors.fill: parent; radius: 16; color: button.hasAction ? "white" : button.surfaceHighest }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Canvas {
            width: 26; height: 26; anchors.verticalCenter: parent.verticalCenter
            property color tint: button.hasAction ? button.background : button.textTertiary
            onTintChanged: requestPaint()
            onPaint: { const c = getContext("2d"); c.reset(); c.fillStyle = tint; c.beginPath(); c.moveTo(7, 4); c.lineTo(22, 13); c.lineTo(7, 22); c.closePath(); c.fill() }
        }
        Text {
            visible: !button.iconOnly
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            textFormat: Text.PlainText
            font.family: "Outfit"; font.pixelSize: 16; font.weight: Font.DemiBold
            color: button.hasAction ? button.background : button.textTertiary
        }
    }
    Rectangle { anchors.fill: parent; anchors.margins: -3; radius: 19; color: "transparent"; border.width: 2; border.color: button.primary; visible: button.activeFocus }
    MouseArea { id: mouse; anchors.fill: parent; enabled: button.hasAction; cursorShape: Qt.PointingHandCursor; onClicked: button.pressed() }
    Keys.onPressed: (e) => { if (button.hasAction && (e.key === Qt.Key_Return || e.key === Qt.Key_Enter || e.key === Qt.Key_Space)) { button.pressed(); e.accepted = true } }
}
