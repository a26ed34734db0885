import QtQuick

// The kicker above the title: one line each, ellipsised, scaled down to fit,
// never wrapped; server texts are shown as plain text.
Item {
    id: block
    property string title: ""
    property string kicker: ""
    property bool compact: false
    readonly property real kickerLine: compact ? 14 : 18
    readonly property real kickerSize: compact ? 11 : 13
    readonly property real titleLine: compact ? 20 : 28
    readonly property real titleSize: compact ? 15 : 22
    height: compact ? 34 : 46
    enabled: false

    Item {
        id: kickerBox
        width: parent.width; height: block.kickerLine
        Text {
            objectName: "chrome-title-kicker"
            visible: block.kicker.length > 0
            anchors.bottom: parent.bottom
            width: parent.width
            text: block.kicker
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            color: Qt.rgba(1, 1, 1, 0.78)
            font.pixelSize: block.kickerSize
            font.weight: Font.Medium
        }
    }
    Item {
        anchors.top: kickerBox.bottom
        width: parent.width; height: block.titleLine
        Text {
            objectName: "chrome-title"
            anchors.bottom: parent.bottom
            width: parent.width
            text: block.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            color: Qt.rgba(1, 1, 1, 0.95)
            font.pixelSize: block.titleSize
            font.bold: true
            font.letterSpacing: -0.01 * block.titleSize
        }
    }
}
