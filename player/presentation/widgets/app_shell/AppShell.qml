import QtQuick
import QtQuick.Controls
import Tavro.Core
import Tavro.Foundation

// Stands in for the app shell until the shell's own arrives: the sidebar's
// destinations beside the shell navigator, which shows the current page.
Rectangle {
    id: shell

    property AppRouter router
    property Navigator shellNavigator

    objectName: "app-shell"
    color: "#0f1216"

    SidebarDestinationsModel { id: sidebar }

    Rectangle {
        id: rail
        objectName: "shell-sidebar"
        width: 220
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        color: "#161b21"

        Column {
            anchors { fill: parent; margins: 12 }
            spacing: 2

            Repeater {
                model: sidebar.destinations
                delegate: ItemDelegate {
                    required property var modelData
                    objectName: "shell-destination-" + modelData.id
                    width: parent.width
                    text: modelData.label
                    highlighted: shell.router && shell.router.shellLocation === modelData.route
                    onClicked: shell.router.go(modelData.route)
                }
            }
        }
    }

    NavigatorView {
        objectName: "shell-navigator"
        anchors { left: rail.right; right: parent.right; top: parent.top; bottom: parent.bottom }
        navigator: shell.shellNavigator
        transitionDuration: 450
        clip: true
    }
}
