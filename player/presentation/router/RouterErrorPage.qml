import QtQuick

// A location that matches no route.
Rectangle {
    id: page

    property string location

    objectName: "router-error-page"
    color: "#0f1216"

    Text {
        objectName: "router-page-not-found"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 720)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WrapAnywhere
        text: l10n.messages.routerPageNotFound(page.location)
        textFormat: Text.PlainText
        color: "#e6eaef"
        font.pixelSize: 18
    }
}
