import QtQuick

// A time code whose digits sit in cells of equal width, so it does not jitter
// as it counts (the font's tabular figures cannot be asked for here).
Row {
    id: code
    property string text: ""
    property color color: "white"
    property real pixelSize: 12
    TextMetrics { id: digit; text: "0"; font.pixelSize: code.pixelSize; font.weight: Font.Medium }
    Repeater {
        model: code.text.length
        Text {
            readonly property string ch: code.text.charAt(index)
            width: ch >= "0" && ch <= "9" ? Math.ceil(digit.advanceWidth) : implicitWidth
            horizontalAlignment: Text.AlignHCenter
            text: ch
            textFormat: Text.PlainText
            color: code.color
            font.pixelSize: code.pixelSize
            font.weight: Font.Medium
        }
    }
}
