import QtQuick
import QtQuick.Controls

// Shown while the configured sources load.
Rectangle {
    objectName: "app-loading"
    color: "#0f1216"

    Column {
        anchors.centerIn: parent
        spacing: 16

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: true
        }
        Text {
            objectName: "app-loading-text"
            anchors.horizontalCenter: parent.horizontalCenter
            text: l10n.messages.appLoading
            color: "white"
            font.pixelSize: 16
        }
    }
}
