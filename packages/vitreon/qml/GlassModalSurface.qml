// The modal glass of dialogs and sheets, its content re-themed for glass.
// Whatever lies behind is only a hint of colour through it: the fill is
// nearly opaque and the blur wide, so text behind never competes with the
// text on the glass (where the renderer draws no blur, the fill alone
// holds it back).
import QtQuick
import Vitreon

GlassSurface {
    id: modal
    default property alias modalContent: inner.content
    blurSigma: 20
    frosted: true
    borderOpacity: 0.2
    tint: "surface"
    fillOpacity: 0.94
    liquidOpacity: 0.85
    lensTerm18: 0.4
    lensTerm19: 0.7
    profile: "modal"

    GlassModalContent {
        id: inner
        anchors.fill: parent
    }
}
