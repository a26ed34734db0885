// On-screen-display panel glass over video: 85 % dark with a faint white
// edge; painted, sampled or frosted as OsdGlass.mode says.
import QtQuick
import Vitreon

GlassSurface {
    property bool elevated: true
    blurSigma: 20
    frosted: true
    hasColor: true
    color: Qt.rgba(12 / 255, 11 / 255, 10 / 255, 0.85)
    radius: 16
    borderColor: "#1affffff"
    borderWidth: 1
    shadows: elevated ? [{ color: "#59000000", x: 0, y: 8, blur: 24 }] : []
    fillOpacity: 0.8
    lensOpacity: 0.85
    profile: "modal"
    osdRole: "panel"
}
