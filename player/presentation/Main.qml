import QtQuick
import QtQuick.Window
import Tavro.Theme

Window {
    id: window
    objectName: "app-root"
    width: 1280
    height: 800
    minimumWidth: 640
    minimumHeight: 480
    visible: true
    title: root.title
    color: root.ground

    // Installs the application theme that every view reads through `Theme`.
    AppThemeController {
        id: appTheme
    }

    AppRoot {
        id: root
        anchors.fill: parent
    }
}
