// On-screen-display pill glass (top bar pills): no blur in its frosted form.
import QtQuick
import Vitreon

GlassSurface {
    blurSigma: 0
    frosted: false
    hasColor: true
    color: Qt.rgba(12 / 255, 11 / 255, 10 / 255, 0.85)
    radius: 18
    borderColor: "#1affffff"
    borderWidth: 1
    shadows: [{ color: "#59000000", x: 0, y: 4, blur: 16 }]
    fillOpacity: 0.8
    lensOpacity: 0.65
    profile: "control"
    osdRole: "pill"
}
