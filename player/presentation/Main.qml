import QtQuick
import QtQuick.Window

Window {
    id: root
    objectName: "app-root"
    width: 1280
    height: 800
    minimumWidth: 640
    minimumHeight: 480
    visible: true
    title: "Tavro Player"
    color: "#0f1216"

    // Shown until start-up has produced the application's screens.
    Item {
        objectName: "loading-page"
        anchors.fill: parent

        Text {
            objectName: "loading-text"
            anchors.centerIn: parent
            text: l10n.messages.appLoading
            color: "#e6eaef"
            font.pixelSize: 28
        }
    }
}
