// A blurred copy of what lies under this item: the backdrop layer named by
// `Backdrop.source`, read over the item's area (plus the blur's reach) and
// blurred in two passes. Draws nothing where the renderer runs no shader
// effects, where no layer is known, or where the item lies inside the layer
// (it would read its own output).
import QtQuick
import Vitreon

Item {
    id: root

    property real sigma: 10
    // Corner radius of the drawn area; negative draws the whole rectangle.
    property real radius: -1
    // Keep the result as a texture for a lens to read instead of drawing it.
    property bool asTexture: false
    readonly property alias texture: vertical

    readonly property Item backdropLayer: root.Backdrop.source
    readonly property bool usable: LiquidGlassSupport.shaderEffects && backdropLayer !== null
                                   && !Backdrop.inside(root, backdropLayer) && width > 0 && height > 0
    readonly property real reach: Math.ceil(Math.max(sigma, 0.5) * 3)
    property rect region: Qt.rect(0, 0, 0, 0)

    function place() {
        if (!usable) return
        const r = root.mapToItem(backdropLayer, -reach, -reach, width + 2 * reach, height + 2 * reach)
        if (r.x !== region.x || r.y !== region.y || r.width !== region.width || r.height !== region.height)
            region = r
    }

    onWidthChanged: place()
    onHeightChanged: place()
    onUsableChanged: place()
    Component.onCompleted: place()
    Connections {
        target: root.Window.window
        enabled: root.usable
        function onAfterAnimating() { root.place() }
    }

    ShaderEffectSource {
        id: capture
        sourceItem: root.usable ? root.backdropLayer : null
        sourceRect: root.region
        width: root.region.width
        height: root.region.height
        live: true
        visible: false
        smooth: true
    }

    ShaderEffect {
        id: horizontal
        visible: false
        width: capture.width
        height: capture.height
        layer.enabled: root.usable
        property var source: capture
        property vector2d direction: Qt.vector2d(1 / Math.max(1, width), 0)
        property real sigma: root.sigma
        property vector4d sourceWindow: Qt.vector4d(0, 0, 1, 1)
        property vector4d mask: Qt.vector4d(width, height, -1, 0)
        fragmentShader: "qrc:/qt/qml/Vitreon/shaders/gaussian_blur.frag.qsb"
    }

    ShaderEffect {
        id: vertical
        anchors.fill: parent
        visible: root.usable && !root.asTexture
        layer.enabled: root.usable && root.asTexture
        property var source: horizontal
        property vector2d direction: Qt.vector2d(0, 1 / Math.max(1, capture.height))
        property real sigma: root.sigma
        property vector4d sourceWindow: capture.width > 0
            ? Qt.vector4d(root.reach / capture.width, root.reach / capture.height,
                          root.width / capture.width, root.height / capture.height)
            : Qt.vector4d(0, 0, 1, 1)
        property vector4d mask: Qt.vector4d(root.width, root.height, root.asTexture ? -1 : root.radius, 0)
        fragmentShader: "qrc:/qt/qml/Vitreon/shaders/gaussian_blur.frag.qsb"
    }
}
