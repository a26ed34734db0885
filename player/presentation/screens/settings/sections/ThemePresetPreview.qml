// A miniature of one palette: its background, two bars in its two surface
// levels and a dot in its accent colour.
import QtQuick

Rectangle {
    id: preview
    // {background, surface, surfaceHigh, primary}
    property var choice: null

    radius: 8
    color: choice ? choice.background : "transparent"

    Item {
        anchors { left: parent.left; right: dot.left; leftMargin: 10; rightMargin: 8; verticalCenter: parent.verticalCenter }
        height: 26
        Rectangle {
            width: parent.width; height: 10; radius: 5
            color: preview.choice ? preview.choice.surface : "transparent"
        }
        Rectangle {
            y: 16; width: parent.width * 0.65; height: 10; radius: 5
            color: preview.choice ? preview.choice.surfaceHigh : "transparent"
        }
    }
    Rectangle {
        id: dot
        anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
        width: 22; height: 22; radius: 11
        color: preview.choice ? preview.choice.primary : "transparent"
    }
}
