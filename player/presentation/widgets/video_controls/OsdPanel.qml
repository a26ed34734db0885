import QtQuick

// The on-screen-display panel under the up-next card, the statistics panel
// and the on-screen dialog and sheet: near-black at 85 % with a faint border.
Rectangle {
    color: Qt.rgba(0.05, 0.05, 0.06, 0.85)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.10)
    radius: 16
}
