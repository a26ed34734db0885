import QtQuick
import QtQuick.Controls
import Tavro.Core

// Sends the report of a failed start-up; its face follows the report's state.
Button {
    id: button

    property StartupReportController report
    readonly property int state_: report ? report.state : 0  // idle, sending, sent, failed

    objectName: "startup-report-button"
    flat: false
    activeFocusOnTab: true
    enabled: state_ === 0 || state_ === 3
    text: [l10n.messages.startupSendReport, l10n.messages.startupSendingReport,
           l10n.messages.startupReportSent, l10n.messages.startupReportFailed][state_]
    icon.name: ["mail-send", "", "object-select", "view-refresh"][state_]

    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    onClicked: report.press()

    BusyIndicator {
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.leftMargin: 8
        width: 16
        height: 16
        visible: button.state_ === 1
        running: visible
    }
}
