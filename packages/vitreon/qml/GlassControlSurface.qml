// The surface of glass controls (buttons, chips, badges): tinted with the
// ambient surface colour, or filled with a prominent colour (a selected chip).
import QtQuick
import Vitreon

GlassSurface {
    // A prominent fill colour; transparent for none.
    property color prominentColor: "transparent"
    readonly property bool prominent: prominentColor.a > 0

    blurSigma: 10
    frosted: true
    hasColor: prominent
    color: prominent ? GlassMath.prominentFill(prominentColor) : "transparent"
    tint: prominent ? "" : "surface"
    fillOpacity: 0.65
    liquidOpacity: prominent ? 1.0 : 0.0
    lensTerm18: 0.4
    lensTerm19: 0.7
    profile: "control"
}
