import QtQuick
import QtQuick.Controls

// Shown until start-up knows its outcome.
Rectangle {
    objectName: "startup-splash"
    color: "#0f1216"

    BusyIndicator {
        anchors.centerIn: parent
        width: 32
        height: 32
        running: true
    }
}
