import QtQuick
import QtQuick.Window
import Tavro.Core

// The window: the splash while start-up runs, then the application or one of
// the two start-up error screens.
Window {
    id: window
    objectName: "app-root"
    width: 1280
    height: 800
    minimumWidth: 640
    minimumHeight: 480
    visible: true
    title: startup.phase === StartupGate.Ready ? (shown.item ? shown.item.title : "")
         : startup.phase === StartupGate.Splash ? "" : "Tavro Player"
    color: startup.phase === StartupGate.Ready && shown.item ? shown.item.ground : "#0f1216"

    Loader {
        id: shown
        anchors.fill: parent
        focus: true
        sourceComponent: startup.phase === StartupGate.Ready ? application
                       : startup.phase === StartupGate.Splash ? splash : failure
    }

    Component { id: splash; StartupSplash {} }
    Component { id: application; AppRoot {} }
    Component {
        id: failure
        StartupErrorApp {
            alreadyRunning: startup.phase === StartupGate.AlreadyRunning
            details: startup.errorText
            report: startup.report
        }
    }
}
