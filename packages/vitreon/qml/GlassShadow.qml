// A soft drop shadow behind a rounded shape, drawn as stacked translucent
// rounded rectangles (any renderer). `shadows`: a list of {color, x, y, blur}.
import QtQuick

Item {
    id: root
    property var shadows: []
    property real radius: 0

    Repeater {
        model: root.shadows
        delegate: Item {
            id: one
            required property var modelData
            readonly property int steps: 6
            anchors.fill: parent
            Repeater {
                model: one.steps
                delegate: Rectangle {
                    required property int index
                    readonly property real spread: one.modelData.blur * (index + 1) / one.steps / 2
                    x: one.modelData.x - spread
                    y: one.modelData.y - spread
                    // The shape's item goes before its shadow's steps as the
                    // window is taken down.
                    width: (root ? root.width : 0) + 2 * spread
                    height: (root ? root.height : 0) + 2 * spread
                    radius: root.radius + spread
                    color: Qt.rgba(one.modelData.color.r, one.modelData.color.g, one.modelData.color.b,
                                   one.modelData.color.a / one.steps)
                }
            }
        }
    }
}
