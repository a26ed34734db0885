import QtQuick
import QtQuick.Controls

// A modal frame for a popup route whose component is not a Popup itself.
Popup {
    id: frame

    property Item content

    anchors.centerIn: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    contentItem: content
}
