import QtQuick

// The number of unwatched episodes on a pill of the primary colour.
Rectangle {
    id: pill
    objectName: "watch-count-pill"
    property int count: 0
    property color primary: "#4f8cff"
    property color surfaceHighest: "#2a2f36"
    color: primary
    radius: 10
    width: label.implicitWidth + 12
    height: label.implicitHeight + 4
    Text {
        id: label
        anchors.centerIn: parent
        text: pill.count
        textFormat: Text.PlainText
        color: pill.surfaceHighest
        font.pixelSize: 11; font.bold: true
        lineHeight: 1.2
    }
}
