// The lens: the blurred backdrop bent and tinted by the liquid-glass shader,
// with the content drawn on top. Without the shader it is a frosted blur
// under the content; without a backdrop to read, the tint. A filter without
// content draws nothing.
import QtQuick
import Vitreon

Item {
    id: root

    property string profile: "control"
    property real cornerRadius: 0
    property color tint: "transparent"
    // Negative: none (the lens takes the tint's alpha).
    property real lensOpacity: -1
    property real lensTerm18: 0.15
    property real lensTerm19: 0.9
    property real lensTerm22: 6
    property bool grouped: false
    property bool hasContent: true
    default property alias content: holder.data

    readonly property bool followsPointer: GlassMath.followsPointer(profile)
    readonly property bool pressed: followsPointer && root.GlassPointer.pressed
    readonly property bool hovered: followsPointer && root.GlassPointer.hovered
    readonly property bool hasPointer: followsPointer && root.GlassPointer.hasPointer

    GlassBackdrop {
        id: backdrop
        anchors.fill: parent
        visible: root.hasContent
        sigma: Math.max(GlassMath.blurSigma(root.profile), 0.5)
        radius: root.cornerRadius
        asTexture: LiquidGlassSupport.available
    }

    ShaderEffect {
        id: lens
        anchors.fill: parent
        visible: root.hasContent && LiquidGlassSupport.available && backdrop.usable
        property var backdrop: backdrop.texture
        readonly property var block: GlassMath.lensBlock(width, height, Screen.devicePixelRatio, root.cornerRadius,
                                                         root.tint, root.lensOpacity, root.profile, root.pressed,
                                                         root.hovered, root.hasPointer, root.GlassPointer.pointer,
                                                         root.lensTerm18, root.lensTerm19, root.lensTerm22)
        property vector4d u0: block[0]
        property vector4d u1: block[1]
        property vector4d u2: block[2]
        property vector4d u3: block[3]
        property vector4d u4: block[4]
        property vector4d u5: block[5]
        property vector4d u6: block[6]
        property vector4d u7: block[7]
        property vector4d u8: block[8]
        property vector4d u9: block[9]
        fragmentShader: "qrc:/qt/qml/Vitreon/shaders/liquid_glass.frag.qsb"
    }

    // Where no backdrop can be read (the surface lies inside the backdrop
    // layer, or none is known), the tint alone: a selected chip keeps its fill.
    Rectangle {
        objectName: "glass-lens-fallback"
        anchors.fill: parent
        visible: root.hasContent && !lens.visible
        radius: root.cornerRadius
        color: root.tint
    }

    Item {
        id: holder
        anchors.fill: parent
        visible: root.hasContent
    }
}
