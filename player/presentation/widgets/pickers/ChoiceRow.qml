import QtQuick
import "qrc:/tavro/video_controls"

// One row of a chooser: title (bold when selected), an optional second line,
// a check mark or radio on the side; Enter, Space and a tap choose it.
FocusScope {
    id: row
    property string title: ""
    property string subtitle: ""
    property bool selected: false
    property bool radio: false
    property bool chevron: false
    signal chosen()
    width: parent ? parent.width : 300
    height: Math.max(48, texts.implicitHeight + 16)
    activeFocusOnTab: true

    Rectangle { anchors.fill: parent; color: mouse.containsMouse || row.activeFocus ? Qt.rgba(1, 1, 1, 0.06) : "transparent" }
    Rectangle { anchors.fill: parent; color: "transparent"; border.width: 2; border.color: Qt.rgba(1, 1, 1, 0.6); visible: row.activeFocus }
    Rectangle {
        id: radioMark
        visible: row.radio
        x: 20; anchors.verticalCenter: parent.verticalCenter
        width: 18; height: 18; radius: 9
        color: row.selected ? "#4f8cff" : "transparent"
        border.width: 2; border.color: row.selected ? "#4f8cff" : Qt.rgba(1, 1, 1, 0.6)
    }
    Column {
        id: texts
        x: row.radio ? 52 : 24
        width: row.width - x - 56
        anchors.verticalCenter: parent.verticalCenter
        Text { width: parent.width; text: row.title; textFormat: Text.PlainText; color: "#f2f2f2"; font.pixelSize: 15; font.bold: row.selected; elide: Text.ElideRight }
        Text { visible: row.subtitle.length > 0; width: parent.width; text: row.subtitle; textFormat: Text.PlainText; color: Qt.rgba(1, 1, 1, 0.6); font.pixelSize: 12; elide: Text.ElideRight }
    }
    Glyph {
        visible: (row.selected && !row.radio) || row.chevron
        anchors.right: parent.right; anchors.rightMargin: 20; anchors.verticalCenter: parent.verticalCenter
        width: 18; height: 18
        name: row.chevron ? "chevron-right" : "check"
        color: row.chevron ? Qt.rgba(1, 1, 1, 0.6) : "#4f8cff"
    }
    MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: row.chosen() }
    Keys.onPressed: (e) => { if (e.key === Qt.Key_Return || e.key === Qt.Key_Enter || e.key === Qt.Key_Space) { row.chosen(); e.accepted = true } }
    Accessible.role: Accessible.ListItem
    Accessible.name: title
    Accessible.selected: selected
}
