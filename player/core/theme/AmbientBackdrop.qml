import QtQuick
import QtQuick.Shapes
import Tavro.Theme

// The backdrop behind every page: the current artwork blurred and darkened
// under a scrim, or a soft radial gradient in the tint's colours when there
// is none. A new artwork fades in over the old one; layers still fading out
// stay under it, one per artwork.
Item {
    id: backdrop

    property real blurSigma: 40
    property int fadeDuration: 600
    property bool reducedMotion: false
    property color ground: "#101014"      // the tint's base colour
    property color accent: "#1c1c22"      // the tint's accent colour
    property color scrimColor: "#101014"  // the palette's background

    readonly property string shownKey: layers.length > 0 ? layers[layers.length - 1].layerKey : ""
    property var layers: []

    objectName: "ambient-backdrop"
    AmbientBackdropModel {
        id: model
        onChanged: backdrop.show()
    }
    Component.onCompleted: show()

    Rectangle { anchors.fill: parent; color: backdrop.ground }

    Item { id: stack; anchors.fill: parent }

    Component {
        id: layerComponent
        Item {
            id: artLayer
            property string layerKey
            property var source
            property bool hasArtwork: false
            objectName: layerKey
            anchors.fill: parent
            opacity: 0

            Shape {
                visible: !artLayer.hasArtwork
                anchors.fill: parent
                ShapePath {
                    strokeWidth: -1
                    fillGradient: RadialGradient {
                        centerX: artLayer.width / 2; centerY: artLayer.height * 0.2
                        focalX: centerX; focalY: centerY
                        centerRadius: Math.min(artLayer.width, artLayer.height) * 1.4
                        GradientStop { position: 0; color: backdrop.accent }
                        GradientStop { position: 1; color: backdrop.ground }
                    }
                    startX: 0; startY: 0
                    PathLine { x: artLayer.width; y: 0 }
                    PathLine { x: artLayer.width; y: artLayer.height }
                    PathLine { x: 0; y: artLayer.height }
                    PathLine { x: 0; y: 0 }
                }
            }
            // The blurred artwork and its scrim, made only for a layer that has
            // artwork (the first page of a new installation has none).
            Loader {
                active: artLayer.hasArtwork
                anchors.fill: parent
                sourceComponent: Item {
                    AmbientArtworkLayer {
                        anchors.fill: parent
                        source: artLayer.source
                        blurSigma: backdrop.blurSigma
                    }
                    Rectangle {
                        anchors.fill: parent
                        gradient: Gradient {
                            GradientStop { position: 0; color: Qt.rgba(backdrop.scrimColor.r, backdrop.scrimColor.g, backdrop.scrimColor.b, 0.88) }
                            GradientStop { position: 1; color: Qt.rgba(backdrop.scrimColor.r, backdrop.scrimColor.g, backdrop.scrimColor.b, 0.94) }
                        }
                    }
                }
            }
            NumberAnimation on opacity {
                id: fade
                running: false
                from: 0; to: 1
                duration: backdrop.fadeDuration
                easing.type: Easing.Linear
                onFinished: backdrop.settle(artLayer)
            }
            function fadeIn(over) {
                if (!over || backdrop.reducedMotion || backdrop.fadeDuration <= 0) {
                    opacity = 1
                    backdrop.settle(artLayer)
                } else {
                    fade.start()
                }
            }
        }
    }

    function show() {
        const key = model.layerKey
        if (shownKey === key) return
        // The first layer has nothing to fade over but the ground: it shows at once.
        const over = layers.length > 0
        // One copy per artwork: an older layer of the incoming key goes.
        const kept = layers.filter(l => l.layerKey !== key)
        for (const l of layers) if (l.layerKey === key) l.destroy()
        const incoming = layerComponent.createObject(stack, { layerKey: key, source: model.source, hasArtwork: model.hasArtwork })
        kept.push(incoming)
        layers = kept
        incoming.fadeIn(over)
    }

    // Once a layer is fully shown the ones under it go.
    function settle(shown) {
        const at = layers.indexOf(shown)
        if (at <= 0) return
        for (let i = 0; i < at; ++i) layers[i].destroy()
        layers = layers.slice(at)
    }
}
