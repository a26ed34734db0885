// The modal glass of dialogs, sheets and popovers, its content re-themed for
// glass. Whatever lies behind is only a hint of colour through it, in every
// form: the fill is nearly opaque and the blur wide, so text behind never
// competes with the text on the glass. The liquid form's tint is as opaque
// as the fill: its lens blurs the backdrop only a little, and where it has
// no backdrop to read (glass opened from inside the settings dialog) the
// tint alone holds back what lies under it.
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
    liquidOpacity: 0.94
    lensTerm18: 0.4
    lensTerm19: 0.7
    profile: "modal"

    GlassModalContent {
        id: inner
        anchors.fill: parent
    }
}
