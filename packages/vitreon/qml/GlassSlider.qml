// A horizontal slider with a glass knob. Frosted look: the style's slider.
// Liquid look: the slider's own thumb hidden, the track inset by half the
// knob, and a 37 x 24 knob over it: a white fill seen through the lens,
// growing to 104 % while dragged; during the drag, where the lens runs, it
// holds no content, so only its shadow and ring show and the track shows
// through. `min` and `max` pass through in both looks.
import QtQuick
import QtQuick.Controls
import Vitreon

Item {
    id: root

    property real value: 0
    property real min: 0
    property real max: 1
    // false disables the slider (no onChanged handler).
    property bool interactive: true
    property bool reducedMotion: Motion.reduced
    signal changed(real value)
    signal changeEnded(real value)

    readonly property bool liquid: Glass.liquid
    readonly property real knobWidth: 37
    readonly property real knobHeight: 24
    readonly property real inset: knobWidth / 2
    property bool dragging: false

    implicitWidth: 200
    implicitHeight: liquid ? 48 : frosted.implicitHeight

    Slider {
        id: frosted
        visible: !root.liquid
        anchors.fill: parent
        from: root.min
        to: root.max
        value: root.value
        enabled: root.interactive
        onMoved: root.changed(value)
        onPressedChanged: if (!pressed) root.changeEnded(value)
    }

    Slider {
        id: liquidSlider
        visible: root.liquid
        anchors.fill: parent
        from: root.min
        to: root.max
        value: root.value
        enabled: root.interactive
        leftPadding: root.inset
        rightPadding: root.inset
        handle: Item { implicitWidth: 0; implicitHeight: root.knobHeight }
        background: Item {
            x: liquidSlider.leftPadding
            y: liquidSlider.topPadding + (liquidSlider.availableHeight - height) / 2
            width: liquidSlider.availableWidth
            height: 4
            Rectangle {
                anchors.fill: parent
                radius: 2
                color: Qt.rgba(Glass.theme.textPrimary.r, Glass.theme.textPrimary.g, Glass.theme.textPrimary.b, 0.25)
            }
            Rectangle {
                width: liquidSlider.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: Glass.theme.accent
            }
        }
        onMoved: root.changed(value)
        onPressedChanged: {
            root.dragging = pressed
            if (!pressed) root.changeEnded(value)
        }
    }

    // The knob: centre = inset + t * travel, kept inside the rounded track ends.
    readonly property real t: max > min ? Math.max(0, Math.min(1, (value - min) / (max - min))) : 0
    readonly property real knobCentre: {
        const travel = width - knobWidth
        const centre = inset + t * travel
        const low = inset + 4 / 2
        const high = width - inset - 4 / 2
        return high >= low ? Math.max(low, Math.min(high, centre)) : centre
    }

    Item {
        id: knob
        objectName: "glass-slider-knob"
        visible: root.liquid
        x: root.knobCentre - root.inset
        y: (root.height - root.knobHeight) / 2
        width: root.knobWidth
        height: root.knobHeight
        opacity: root.interactive ? 1 : 0.5
        scale: root.dragging && root.interactive && !root.reducedMotion ? 1.04 : 1.0
        Behavior on scale { NumberAnimation { duration: 180; easing.type: Easing.OutBack } }
        Accessible.ignored: true

        GlassShadow {
            anchors.fill: parent
            radius: 12
            shadows: [{ color: "#26000000", x: 0, y: 2, blur: 8 }]
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "white"
            visible: knob.GlassAccessibility.reduceTransparency || !LiquidGlassSupport.available
                     || !(root.dragging && root.interactive)
        }
        Rectangle {
            objectName: "glass-slider-focus-ring"
            anchors.fill: parent
            visible: liquidSlider.visualFocus
            radius: 12
            color: "transparent"
            border.width: 2
            border.color: Qt.rgba(1, 1, 1, 0.6)
        }
    }
}
