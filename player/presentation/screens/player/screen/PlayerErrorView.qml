import QtQuick
import QtQuick.Controls
import "qrc:/tavro/video_controls"

// The player's error view: a large error icon, the headline, what went wrong,
// and Retry and Go Back.
Column {
    id: view
    objectName: "player-error"

    property string message: ""
    signal retry()
    signal goBack()

    spacing: 20

    Glyph {
        objectName: "player-error-icon"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 72; height: 72
        name: "error"
        color: "#ef6b6b"
    }
    Text {
        objectName: "player-error-headline"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: l10n.messages.playerLoadFailed
        textFormat: Text.PlainText
        color: "#f2f4f7"
        font.pixelSize: 24
        font.weight: Font.DemiBold
    }
    Text {
        objectName: "player-error-text"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: view.message
        textFormat: Text.PlainText
        color: "#c3cad2"
        font.pixelSize: 16
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12
        Button {
            objectName: "player-retry"
            highlighted: true
            text: l10n.messages.commonRetry
            onClicked: view.retry()
        }
        Button {
            objectName: "player-go-back"
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            text: l10n.messages.routerGoBack
            onClicked: view.goBack()
        }
    }
}
