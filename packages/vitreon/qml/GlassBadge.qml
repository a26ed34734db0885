// A pill label: on control glass in the liquid look, on the caller's frosted
// decoration (`frostedColor`, `frostedBorder`) otherwise.
import QtQuick
import Vitreon

Item {
    id: root

    property string label
    property color labelColor: Glass.theme.textPrimary
    property real horizontalInset: 10
    property real verticalInset: 4
    property color frostedColor: "#24ffffff"
    property color frostedBorder: "transparent"
    property real frostedRadius: 999
    property bool grouped: false

    implicitWidth: text.implicitWidth + 2 * horizontalInset
    implicitHeight: text.implicitHeight + 2 * verticalInset

    GlassControlSurface {
        anchors.fill: parent
        visible: Glass.liquid
        radius: height / 2
        grouped: root.grouped
    }
    Rectangle {
        anchors.fill: parent
        visible: !Glass.liquid
        radius: Math.min(root.frostedRadius, height / 2)
        color: root.frostedColor
        border.width: root.frostedBorder.a > 0 ? 1 : 0
        border.color: root.frostedBorder
    }
    Text {
        id: text
        anchors.centerIn: parent
        text: root.label
        textFormat: Text.PlainText
        color: root.labelColor
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
}
