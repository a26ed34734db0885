import QtQuick
import QtQuick.Controls

Flow {
    spacing: 24
    GalleryCell { label: "progress"; ProgressBar { width: 200; value: 0.4 } }
    GalleryCell { label: "busy"; BusyIndicator { running: true } }
    GalleryCell { label: "text field"; TextField { width: 220; placeholderText: "Server address" } }
    GalleryCell { label: "check box"; CheckBox { text: "Remember"; checked: true } }
    GalleryCell { label: "radio"; RadioButton { text: "Stable"; checked: true } }
    GalleryCell { label: "card"; Frame { width: 200; height: 80; Label { text: "A card" } } }
}
