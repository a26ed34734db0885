import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Foundation
import Tavro.Theme

// The frame of the connections routes: a 56-high bar with a back button and
// the title, the body below it.
Page {
    id: scaffold
    default property alias body: holder.data

    function goBack() {
        const router = scaffold.InheritedScope.inherited.router
        if (!router) return
        if (router.canPop()) router.pop()
        else router.go("/")
    }

    // Escape and the Back key leave the page as the back button does.
    focus: true
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            event.accepted = true
            scaffold.goBack()
        }
    }

    background: Rectangle { color: Theme.palette.background }

    header: Rectangle {
        implicitHeight: 56
        color: Theme.palette.background
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 16
            spacing: 8
            ToolButton {
                objectName: "connections-back"
                contentItem: HubIcon { name: "back"; size: 22; color: Theme.palette.textPrimary }
                onClicked: scaffold.goBack()
            }
            Label {
                objectName: "connections-title"
                text: scaffold.title
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: Theme.palette.textPrimary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
