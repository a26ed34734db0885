// A round icon button: on control glass in the liquid look (its diameter the
// smaller of `size` and the available height less 8), a plain icon button in
// the frosted look.
import QtQuick
import QtQuick.Controls
import Vitreon

Item {
    id: root

    property string icon: ""        // an image source
    property string glyph: ""       // or a text glyph
    property string tooltip: ""
    property color color: Glass.theme.textPrimary
    property real size: 44
    property real availableHeight: Infinity
    property bool reducedMotion: Motion.reduced
    signal pressed()

    readonly property bool liquid: Glass.liquid
    readonly property real diameter: Math.max(0, isFinite(availableHeight) ? Math.min(size, availableHeight - 8) : size)

    implicitWidth: diameter
    implicitHeight: diameter

    GlassInteraction {
        anchors.centerIn: parent
        width: root.diameter
        height: root.diameter
        visible: root.liquid
        interactive: root.liquid
        reducedMotion: root.reducedMotion
        GlassControlSurface {
            anchors.fill: parent
            radius: width / 2
        }
    }

    RoundButton {
        id: button
        anchors.centerIn: parent
        width: root.diameter
        height: root.diameter
        padding: 0
        icon.source: root.icon
        icon.width: root.liquid ? 20 : 24
        icon.height: root.liquid ? 20 : 24
        icon.color: root.color
        text: root.glyph
        background.visible: !root.liquid || button.visualFocus
        ToolTip.visible: root.tooltip !== "" && button.hovered
        ToolTip.text: root.tooltip
        Accessible.name: root.tooltip
        onClicked: root.pressed()
    }
}
