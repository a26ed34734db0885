import QtQuick
import Vitreon

Flow {
    spacing: 24
    GalleryCell {
        label: "confirmation"
        GlassDialog {
            width: implicitWidth
            height: implicitHeight
            title: "Stop casting?"
            text: "Playback goes on on this device from where it stopped."
            actions: [ GlassDialogAction { text: "Cancel" }, GlassDialogAction { text: "Stop"; highlighted: true } ]
        }
    }
    GalleryCell {
        label: "destructive, with icon"
        GlassDialog {
            width: implicitWidth
            height: implicitHeight
            iconGlyph: "\u26a0"
            title: "Delete download?"
            text: "The film is removed from this device. Nothing changes on the server."
            destructive: true
            actions: [ GlassDialogAction { text: "Cancel" }, GlassDialogAction { text: "Delete"; liquidColor: "#f04d4d" } ]
        }
    }
}
