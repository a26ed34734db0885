// The modal glass of dialogs and sheets, its content re-themed for glass.
import QtQuick
import Vitreon

GlassSurface {
    id: modal
    default property alias modalContent: inner.content
    blurSigma: 8
    frosted: true
    borderOpacity: 0.2
    tint: "surface"
    fillOpacity: 0.6
    liquidOpacity: 0.0
    lensTerm18: 0.4
    lensTerm19: 0.7
    profile: "modal"

    GlassModalContent {
        id: inner
        anchors.fill: parent
    }
}
