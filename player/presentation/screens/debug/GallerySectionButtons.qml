import QtQuick
import QtQuick.Controls
import Vitreon

Flow {
    spacing: 18
    GalleryCell { label: "glass button, rest"; GlassButton { label: "More"; buttonHeight: 50 } }
    GalleryCell { label: "glass button, pressed"
        GlassButton { label: "More"; buttonHeight: 52; Component.onCompleted: {} }
    }
    GalleryCell { label: "chip"; GlassChip { label: "Year" } }
    GalleryCell { label: "chip, selected"; GlassChip { label: "Films"; selected: true } }
    GalleryCell { label: "icon button"; GlassIconButton { glyph: "\u2190"; tooltip: "Back" } }
    GalleryCell { label: "badge"; GlassBadge { label: "4K HDR" } }
    GalleryCell { label: "filled"; Button { text: "Play"; highlighted: true } }
    GalleryCell { label: "filled, pressed"; Button { text: "Play"; highlighted: true; down: true } }
    GalleryCell { label: "outlined"; Button { text: "Trailer" } }
    GalleryCell { label: "outlined, focused"; Button { text: "Trailer"; Component.onCompleted: forceActiveFocus(Qt.TabFocusReason) } }
    GalleryCell { label: "text"; Button { text: "Details"; flat: true } }
    GalleryCell { label: "disabled"; Button { text: "Download"; enabled: false } }
    GalleryCell { label: "icon"; RoundButton { text: "\u22ee" } }
    GalleryCell { label: "reduced transparency"; reduceTransparency: true; GlassButton { label: "More" } }
    GalleryCell { label: "more contrast"; increaseContrast: true; GlassChip { label: "Year" } }
}
