import QtQuick
import QtQuick.Window
import Tavro.Theme

Window {
    id: root
    objectName: "app-root"
    width: 1280
    height: 800
    minimumWidth: 640
    minimumHeight: 480
    visible: true
    title: "Tavro Player"
    color: appTheme.background

    // Installs the application theme that every view reads through `Theme`.
    AppThemeController {
        id: appTheme
    }

    // Shown until start-up has produced the application's screens.
    Item {
        objectName: "loading-page"
        anchors.fill: parent

        Text {
            objectName: "loading-text"
            anchors.centerIn: parent
            text: l10n.messages.appLoading
            color: Theme.palette.textPrimary
            font.pixelSize: 28
        }
    }
}
