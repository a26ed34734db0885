import QtQuick
import QtQuick.Controls

// "/player/queue" without items.
Rectangle {
    id: page

    objectName: "router-empty-queue"
    color: "#0f1216"

    Column {
        anchors.centerIn: parent
        spacing: 0

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\u26A0"
            color: "#e5484d"
            font.pixelSize: 64
        }
        Item { width: 1; height: 16 }
        Text {
            objectName: "router-queue-empty"
            anchors.horizontalCenter: parent.horizontalCenter
            text: l10n.messages.routerQueueEmpty
            color: "#e6eaef"
            font.pixelSize: 18
        }
        Item { width: 1; height: 24 }
        GoBackButton {
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
}
