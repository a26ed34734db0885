import QtQuick
import QtQuick.Controls
import Tavro.Core

// Start-up ended in an error: what happened, what to do, the error itself
// and (for a failure, when crash reporting is on) a button that sends a report.
Rectangle {
    id: app

    // true: another instance holds the store; false: start-up failed.
    property bool alreadyRunning: false
    // Not empty: the data folder that refused a write (wins over the above).
    property string unwritableFolder
    readonly property bool unwritable: unwritableFolder !== ""
    property string details
    property StartupReportController report: null

    objectName: unwritable ? "startup-error-unwritable"
              : alreadyRunning ? "startup-error-already-running" : "startup-error-generic"
    color: "#0f1216"

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 560)
        spacing: 0

        Rectangle {
            objectName: "startup-error-icon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56
            height: 56
            radius: 28
            color: "#e5484d"
            Text {
                anchors.centerIn: parent
                text: "!"
                color: "white"
                font.pixelSize: 34
                font.bold: true
            }
        }
        Item { width: 1; height: 16 }
        Text {
            objectName: "startup-error-title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: app.unwritable ? l10n.messages.startupUnwritableTitle
                : app.alreadyRunning ? l10n.messages.startupAlreadyRunningTitle : l10n.messages.startupGenericTitle
            color: "white"
            font.pixelSize: 20
            font.bold: true
        }
        Item { width: 1; height: 12 }
        Text {
            objectName: "startup-error-message"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: app.unwritable ? l10n.messages.startupUnwritableMessage(app.unwritableFolder)
                : app.alreadyRunning ? l10n.messages.startupAlreadyRunningMessage : l10n.messages.startupGenericMessage
            textFormat: Text.PlainText
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 15
        }
        Item { width: 1; height: 24 }
        TextEdit {
            objectName: "startup-error-details"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
            readOnly: true
            selectByMouse: true
            activeFocusOnTab: false
            text: app.details
            color: Qt.rgba(1, 1, 1, 0.38)
            font.pixelSize: 12
        }
        Item { width: 1; height: 24; visible: app.report !== null }
        SendReportButton {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: app.report !== null
            report: app.report
            focus: true
        }
    }
}
