// The kit's one surface: a rounded panel behind its content, drawn at every
// binding in one of these forms:
// - liquid: the backdrop through the lens, tinted (liquid look on and the
//   shader available; only surfaces with `liquidOpacity` and a base colour);
// - scroll edge: a blurred bar fading from nearly opaque to translucent;
// - solid: an opaque fill (the system asks to reduce transparency);
// - frosted: a blurred backdrop under a translucent fill;
// - on-screen display: the lens or its painted form, by `OsdGlass.mode`.
import QtQuick
import Vitreon

Item {
    id: surface

    property real blurSigma: 10
    property bool frosted: true
    // Explicit base colour; drawn at its own alpha in the frosted form.
    property color color: "transparent"
    property bool hasColor: false
    property real radius: 0
    // Square bottom corners (sheets).
    property bool squareBottom: false
    property color borderColor: "transparent"
    property real borderWidth: 0
    // When set (>= 0) and no border is given: 1 px of the theme's border colour
    // at this opacity.
    property real borderOpacity: -1
    property bool grouped: false
    property var shadows: []
    // "", "ground" or "surface": the base colour from the ambient tint pair.
    property string tint: ""
    property real fillOpacity: 0.65
    // Opacity of the tint in the liquid form; negative: never liquid, scroll
    // edge or solid.
    property real liquidOpacity: -1
    property real lensOpacity: -1
    property real lensTerm18: -1
    property real lensTerm19: -1
    property bool scrollEdge: false
    property string profile: "control"
    // "", "panel" or "pill": an on-screen-display surface.
    property string osdRole: ""

    default property alias content: holder.data

    readonly property bool increaseContrast: surface.GlassAccessibility.increaseContrast
    readonly property bool reduceTransparency: surface.GlassAccessibility.reduceTransparency
    readonly property real contrastBoost: increaseContrast ? 0.15 : 0

    readonly property color tintColor: {
        if (tint === "") return "transparent"
        if (Glass.theme.ambientTintHook && surface.GlassTint.present)
            return tint === "ground" ? surface.GlassTint.ground : surface.GlassTint.surface
        return tint === "ground" ? Glass.theme.background : Glass.theme.surface
    }
    readonly property bool hasBase: hasColor || tint !== ""
    readonly property color baseColor: hasColor ? Qt.rgba(color.r, color.g, color.b, 1) : tintColor

    readonly property string form: {
        if (osdRole !== "" && surface.OsdGlass.mode !== OsdGlass.Off) return "osd"
        if (liquidOpacity >= 0 && hasBase) {
            if (reduceTransparency) return "solid"
            if (Glass.liquid && LiquidGlassSupport.available) return scrollEdge ? "scrollEdge" : "liquid"
        }
        return "frosted"
    }

    readonly property var castShadows: (shadows.length > 0 || liquidOpacity < 0 || scrollEdge)
                                       ? shadows : (Glass.liquid ? GlassMath.shadows(profile) : shadows)

    readonly property color resolvedBorderColor: borderWidth > 0 ? borderColor
        : borderOpacity >= 0 ? Qt.rgba(Glass.theme.border.r, Glass.theme.border.g, Glass.theme.border.b, borderOpacity)
        : "transparent"
    readonly property real resolvedBorderWidth: borderWidth > 0 ? borderWidth : borderOpacity >= 0 ? 1 : 0

    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, Math.max(0, Math.min(1, a))) }

    GlassShadow {
        anchors.fill: parent
        shadows: surface.castShadows
        radius: surface.radius
        visible: surface.castShadows.length > 0
    }

    // --- frosted ---
    Item {
        anchors.fill: parent
        visible: surface.form === "frosted"
        GlassBackdrop {
            anchors.fill: parent
            visible: surface.frosted && surface.blurSigma > 0 && parent.visible
            sigma: surface.blurSigma
            radius: surface.radius
        }
        Rectangle {
            objectName: "glass-frosted-fill"
            anchors.fill: parent
            radius: surface.radius
            color: surface.hasColor ? surface.color
                 : surface.hasBase ? surface.withAlpha(surface.baseColor, surface.fillOpacity) : "transparent"
            border.width: surface.resolvedBorderWidth
            border.color: surface.resolvedBorderColor
        }
    }

    // --- solid ---
    Rectangle {
        objectName: "glass-solid-fill"
        anchors.fill: parent
        visible: surface.form === "solid"
        radius: surface.radius
        color: surface.baseColor
        border.width: surface.resolvedBorderWidth
        border.color: surface.resolvedBorderColor
    }

    // --- scroll edge ---
    Item {
        anchors.fill: parent
        visible: surface.form === "scrollEdge"
        GlassBackdrop {
            anchors.fill: parent
            visible: parent.visible
            sigma: 20
            radius: surface.radius
        }
        Rectangle {
            anchors.fill: parent
            radius: surface.radius
            gradient: Gradient {
                GradientStop { position: 0.0; color: surface.withAlpha(surface.baseColor, 0.8 + surface.contrastBoost) }
                GradientStop { position: 0.6; color: surface.withAlpha(surface.baseColor, 0.8 + surface.contrastBoost) }
                GradientStop { position: 1.0; color: surface.withAlpha(surface.baseColor, 0.35 + surface.contrastBoost) }
            }
        }
    }

    // --- liquid (also the sampled on-screen form) ---
    readonly property bool osdSampled: form === "osd" && surface.OsdGlass.mode === OsdGlass.Sampled
    readonly property string osdProfile: (profile === "control" || profile === "modal")
                                         ? (osdRole === "pill" ? "osdPill" : "osdPanel") : profile
    LiquidGlassFilter {
        id: lens
        anchors.fill: parent
        visible: surface.form === "liquid" || surface.osdSampled
        hasContent: visible
        profile: surface.osdSampled ? surface.osdProfile : surface.profile
        cornerRadius: surface.radius
        grouped: surface.grouped
        // A panel over video holds sheets of text: the picture behind shows
        // only as a tint through it, so its titles never compete with them.
        tint: surface.osdSampled
              ? surface.withAlpha("#0c0b0a", (surface.osdRole === "pill" ? 0.2 : 0.75) + surface.contrastBoost)
              : surface.withAlpha(surface.baseColor, surface.liquidOpacity + surface.contrastBoost)
        lensOpacity: surface.lensOpacity >= 0 ? Math.min(1, surface.lensOpacity + surface.contrastBoost) : -1
        lensTerm18: surface.osdSampled || surface.lensTerm18 < 0 ? 0.15 : surface.lensTerm18
        lensTerm19: surface.osdSampled || surface.lensTerm19 < 0 ? 0.9 : surface.lensTerm19
        lensTerm22: surface.osdSampled ? 12 : 6
    }
    Rectangle {
        anchors.fill: parent
        visible: (surface.form === "liquid" || surface.osdSampled) && surface.increaseContrast
        radius: surface.radius
        color: "transparent"
        border.width: 1
        border.color: surface.withAlpha(Glass.theme.textPrimary, 0.6)
    }

    // --- painted on-screen form ---
    DryLiquidGlass {
        objectName: "glass-dry"
        anchors.fill: parent
        visible: surface.form === "osd" && surface.OsdGlass.mode === OsdGlass.Dry
        borderRadius: surface.radius
        color: surface.withAlpha("#0c0b0a", surface.osdRole === "pill" ? 0.7 : 0.85)
        profile: surface.osdProfile
        increaseContrast: surface.increaseContrast
        pressed: surface.GlassPointer.pressed
        hasPointer: surface.GlassPointer.hasPointer
        pointer: surface.GlassPointer.pointer
    }

    // Square off the bottom corners of every form (sheets).
    Rectangle {
        visible: surface.squareBottom && surface.radius > 0 && surface.form !== "liquid"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(surface.radius, parent.height / 2)
        color: surface.form === "solid" ? surface.baseColor
             : surface.hasColor ? surface.color
             : surface.hasBase ? surface.withAlpha(surface.baseColor, surface.fillOpacity) : "transparent"
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
