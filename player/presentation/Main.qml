import QtQuick
import QtQuick.Window
import Tavro.Core

// The window: the splash while start-up runs, then the application or one of
// the start-up error screens.
Window {
    id: window
    objectName: "app-root"
    width: 1280
    height: 800
    minimumWidth: 640
    minimumHeight: 480
    visible: true
    // (The views are taken down before the window as the program ends.)
    readonly property var shownApp: shown ? shown.item : null
    title: startup.phase === StartupGate.Ready ? (shownApp ? shownApp.title : "")
         : startup.phase === StartupGate.Splash ? "" : "Tavro Player"
    color: startup.phase === StartupGate.Ready && shownApp ? shownApp.ground : "#0f1216"

    Loader {
        id: shown
        anchors.fill: parent
        focus: true
        // The application's component loads while the splash shows (its
        // types are not the window's): see StartupGate.
        sourceComponent: startup.phase === StartupGate.Ready ? startup.application
                       : startup.phase === StartupGate.Splash ? splash : failure
    }

    Component { id: splash; StartupSplash {} }
    Component {
        id: failure
        StartupErrorApp {
            alreadyRunning: startup.phase === StartupGate.AlreadyRunning
            unwritableFolder: startup.phase === StartupGate.StoreUnwritable ? startup.unwritableFolder : ""
            details: startup.errorText
            report: startup.report
        }
    }
}
