import QtQuick
import QtQuick.Controls
import Tavro.Theme
import "qrc:/tavro/video_controls"

// Under a new own-server sign-in: leaves it for the list of every kind of
// source ("/sources/add", pushed over the sign-in). `model` is the screen's
// view model, whose open() pushes a location.
Button {
    id: button
    required property var model

    objectName: "connect-other-server"
    flat: true
    text: l10n.messages.sourcesConnectOtherServer
    contentItem: Row {
        spacing: 6
        Glyph {
            width: 18; height: 18
            anchors.verticalCenter: parent.verticalCenter
            name: "link"
            color: label.color
        }
        Label {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            color: Theme.palette.primary
        }
    }
    onClicked: model.open("/sources/add")
}
