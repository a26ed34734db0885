import QtQuick
import QtQuick.Controls

// A white spinner in the middle of the player while it buffers; it does not
// fade with the chrome.
BusyIndicator {
    objectName: "buffering-indicator"
    property var player
    running: player ? !!player.buffering : false
    visible: running
    width: 44; height: 44
    palette.dark: "white"
}
