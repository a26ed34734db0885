import QtQuick
import Tavro.Theme
import Vitreon

// The colours of the navigation surfaces, taken from the theme in force where
// the palette is placed, plus the few mixes they share.
Item {
    visible: false
    width: 0
    height: 0

    readonly property color primary: Theme.palette.primary
    readonly property color onPrimary: Theme.palette.onPrimary
    readonly property color textPrimary: Theme.palette.textPrimary
    readonly property color textSecondary: Theme.palette.textSecondary
    readonly property color textTertiary: Theme.palette.textTertiary
    readonly property color surface: Theme.palette.surface
    readonly property color surfaceHighest: Theme.palette.surfaceHighest
    readonly property color divider: Theme.palette.divider
    readonly property color border: Theme.palette.border

    readonly property color selectedFill: withAlpha(primary, 0.12)
    readonly property color hoverFill: withAlpha(surfaceHighest, 0.3)
    readonly property color dividerLine: withAlpha(divider, 0.15)
    readonly property color focusRing: Qt.rgba(1, 1, 1, 0.6)
    // The account needs a new sign-in: the badge and the caption.
    readonly property color warningIcon: "#e8722c"
    readonly property color warningText: "#e8b27c"

    // The system asks for more contrast.
    readonly property bool highContrast: GlassAccessibility.increaseContrast
    // Behind an expanded rail and an open drawer.
    readonly property color scrim: Qt.rgba(0, 0, 0, highContrast ? 0.7 : 0.55)

    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
}
