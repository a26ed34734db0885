import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Settings
import Tavro.Settings.Diagnostics
import Tavro.Theme

// What is shared with the developers: crash reports, logs (only where logs
// can be uploaded), what sharing means, and sending logs now. The switches
// act once the stored choice has loaded and show it until then as off.
SettingsSection {
    id: section
    required property var model
    // Opens the send-logs dialog.
    signal sendLogsRequested()

    objectName: "diagnostics-sharing"
    title: l10n.messages.settingsDiagnosticsShareSection

    SettingsRow {
        objectName: "diagnostics-crashes"
        kind: "toggle"
        title: l10n.messages.settingsDiagnosticsSendCrashReports
        switchValue: section.model.consentLoaded && section.model.crashes
        changeAction: section.model.consentLoaded ? (on) => section.model.setCrashes(on) : null
    }
    SettingsRow {
        objectName: "diagnostics-logs"
        visible: section.model.hasUploader
        kind: "toggle"
        title: l10n.messages.settingsDiagnosticsShareLogs
        switchValue: section.model.consentLoaded && section.model.logs
        changeAction: section.model.consentLoaded ? (on) => section.model.setLogs(on) : null
    }
    Label {
        objectName: "diagnostics-disclosure"
        Layout.fillWidth: true
        leftPadding: 16; rightPadding: 16; topPadding: 13; bottomPadding: 13
        wrapMode: Text.Wrap
        text: l10n.messages.settingsDiagnosticsDisclosure
        color: Theme.palette.textSecondary
        font.pixelSize: 12
        lineHeight: 1.4
    }
    SettingsRow {
        objectName: "diagnostics-send-logs"
        visible: section.model.hasUploader && section.model.consentLoaded
        kind: "action"
        title: l10n.messages.settingsDiagnosticsSendLogsNow
        // Without a relay service the row says why nothing can be sent.
        subtitle: section.model.logsSendable ? l10n.messages.settingsDiagnosticsSendLogsNowSubtitle
                                             : l10n.messages.settingsDiagnosticsNoRelayService
        tapAction: section.model.logsSendable ? () => section.sendLogsRequested() : null
    }
}
