// The frame of a popover list (the source picker). Liquid look: modal glass
// with corners of 32. Frosted look: an opaque raised panel of the theme's
// highest surface with corners of 12. The content is clipped to the corners
// (anti-aliased where the renderer runs shader effects). List tiles of the
// application's style already have the 48-pixel minimum height and the
// 16-pixel inset a popover list wants.
import QtQuick
import Vitreon

Item {
    id: popover

    default property alias content: holder.data
    readonly property bool liquid: Glass.liquid
    readonly property real radius: liquid ? 32 : 12

    objectName: "glass-popover"

    GlassModalSurface {
        anchors.fill: parent
        visible: popover.liquid
        radius: 32
    }

    GlassShadow {
        anchors.fill: parent
        visible: !popover.liquid
        radius: 12
        shadows: [{ color: "#3d000000", x: 0, y: 5, blur: 10 }, { color: "#29000000", x: 0, y: 8, blur: 20 }]
    }
    Rectangle {
        objectName: "glass-popover-fill"
        anchors.fill: parent
        visible: !popover.liquid
        radius: 12
        color: Glass.theme.surfaceHighest
    }

    Item {
        id: holder
        anchors.fill: parent
        clip: !LiquidGlassSupport.shaderEffects
        layer.enabled: LiquidGlassSupport.shaderEffects && width > 0 && height > 0
        layer.effect: ShaderEffect {
            property vector4d mask: Qt.vector4d(holder.width, holder.height, popover.radius, 0)
            fragmentShader: "qrc:/qt/qml/Vitreon/shaders/rounded_clip.frag.qsb"
        }
    }
}
