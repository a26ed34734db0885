import QtQuick

// A small pill naming a quality ("1080p"), as the downloads show on media.
Rectangle {
    id: badge
    objectName: "quality-badge"
    property string label: ""
    property color surfaceHighest: "#2a2f36"
    property color textPrimary: "#f2f2f2"
    radius: 30
    color: surfaceHighest
    width: text.implicitWidth + 16
    height: text.implicitHeight + 8
    Text {
        id: text
        anchors.centerIn: parent
        text: badge.label
        textFormat: Text.PlainText
        color: badge.textPrimary
        font.pixelSize: 11; font.weight: Font.DemiBold
        lineHeight: 1.0
    }
}
