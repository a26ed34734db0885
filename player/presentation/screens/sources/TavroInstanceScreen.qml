import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Sources
import Tavro.Theme
import Tavro.Toast

// The page of one own-server account ("/sources/manage/<sourceId>"): a title
// bar over the account's body.
Page {
    id: screen
    objectName: "tavro-instance-screen"
    property string sourceId
    property TavroInstanceViewModel model: TavroInstanceViewModel { sourceId: screen.sourceId }

    function leave() { screen.model.leave() }

    Connections {
        target: screen.model
        function onToastRequested(message, kind) { if (screen.Toaster.controller) screen.Toaster.show(message, kind) }
    }

    background: Rectangle { color: Theme.palette.background }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "tavro-instance-back"
                text: "\u2039"
                font.pixelSize: 22
                onClicked: screen.leave()
            }
            Label {
                objectName: "tavro-instance-title"
                text: screen.model.title
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }

    TavroInstanceBody {
        anchors.fill: parent
        model: screen.model
    }
}
