import QtQuick
import QtQuick.Controls
import Tavro.Settings.Update

// The update card in its states over scripted update states, and the card
// over this application's own update state.
Flow {
    id: section
    spacing: 16

    GalleryCell {
        label: "card: this application"
        GalleryPanel { UpdateCard { width: parent.width; objectName: "update-card-live" } }
    }
    GalleryCell {
        label: "card: available"
        GalleryPanel { UpdateCard { width: parent.width; model: GalleryUpdateState { updateAvailable: true; version: "1.5.0" } } }
    }
    GalleryCell {
        label: "card: 0 %"
        GalleryPanel { UpdateCard { width: parent.width; model: GalleryUpdateState { updateAvailable: true; applying: true } } }
    }
    GalleryCell {
        label: "card: 37 %"
        GalleryPanel { UpdateCard { width: parent.width; model: GalleryUpdateState { updateAvailable: true; applying: true; progress: 0.375 } } }
    }
    GalleryCell {
        label: "card: restart"
        GalleryPanel { UpdateCard { width: parent.width; model: GalleryUpdateState { restartNeeded: true } } }
    }
    GalleryCell {
        label: "card: error"
        GalleryPanel {
            UpdateCard {
                width: parent.width
                model: GalleryUpdateState { updateAvailable: true; errorText: "Could not save that choice: host.conf is read-only" }
            }
        }
    }
    GalleryCell {
        label: "card: notice"
        GalleryPanel {
            UpdateCard {
                width: parent.width
                model: GalleryUpdateState { lineText: "Update installed. Reopen Tavro to finish." }
            }
        }
    }
}
