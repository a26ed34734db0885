import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tavro.Foundation
import Tavro.Settings
import Tavro.Settings.Diagnostics
import Tavro.Theme
import Tavro.Toast
import "qrc:/tavro/video_controls"

// The diagnostics view's scrolling content, shown by the diagnostics screen
// and by the settings dialog's Diagnostics pane (each with its own insets):
// sharing, transport, peers, identity, playback, and "Copy diagnostics".
Flickable {
    id: body
    property real leftInset: 16
    property real topInset: 16
    property real rightInset: 16
    property real bottomInset: 32
    // The live figures unless a view gives its own (the gallery).
    property var model: live
    DiagnosticsViewModel { id: live }

    objectName: "diagnostics-body"
    contentWidth: width
    contentHeight: column.implicitHeight + topInset + bottomInset
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    function toast(text, kind) { if (body.Toaster.controller) body.Toaster.show(text, kind) }

    Connections {
        target: body.model
        function onSaveFailed(message) { body.toast(message, "error") }
        function onCopied(message) { body.toast(message, "success") }
    }

    Component {
        id: sendLogsDialog
        SendLogsDialog {}
    }
    // Opens the send-logs dialog over the window; it goes once it has closed.
    function openSendLogs() {
        const dialog = sendLogsDialog.createObject(T.Overlay.overlay ? T.Overlay.overlay : body,
                                                   { navigator: InheritedScope.inherited.navigator || null })
        dialog.closed.connect(() => dialog.destroy())
        dialog.open()
    }

    // The trailing value of a row.
    component Value: Label {
        property string value
        text: value
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.palette.textSecondary
    }
    component Gap: Item { implicitHeight: 18; Layout.fillWidth: true }

    ColumnLayout {
        id: column
        x: body.leftInset
        y: body.topInset
        width: body.width - body.leftInset - body.rightInset
        spacing: 0

        DiagnosticsSharingSection {
            visible: body.model.sharingShown
            Layout.fillWidth: true
            model: body.model
            onSendLogsRequested: body.openSendLogs()
        }
        Gap { visible: body.model.sharingShown }

        SettingsSection {
            objectName: "diagnostics-transport"
            Layout.fillWidth: true
            title: l10n.messages.settingsDiagnosticsTransport
            SettingsRow {
                objectName: "diagnostics-summary"
                kind: "action"
                title: body.model.connectionLabel
                subtitle: body.model.connectionDetail
                trailing: Rectangle {
                    objectName: "diagnostics-summary-dot"
                    width: 10; height: 10; radius: 5
                    color: body.model.connectionColor
                }
            }
            SettingsRow {
                objectName: "diagnostics-relay"
                kind: "action"
                title: l10n.messages.settingsDiagnosticsRelay
                trailing: Value {
                    value: body.model.relayConnected ? l10n.messages.settingsDiagnosticsRelayConnected
                                                     : l10n.messages.settingsDiagnosticsRelayNotConnected
                }
            }
            SettingsRow {
                objectName: "diagnostics-relay-server"
                visible: body.model.relayUrl !== ""
                kind: "action"
                title: l10n.messages.settingsDiagnosticsRelayServer
                subtitle: body.model.relayUrl
            }
        }

        Gap {}
        SettingsSection {
            objectName: "diagnostics-peers"
            Layout.fillWidth: true
            title: l10n.messages.settingsDiagnosticsPeers
            SettingsRow {
                objectName: "diagnostics-connected-peers"
                kind: "action"
                title: l10n.messages.settingsDiagnosticsConnectedPeers
                trailing: Value {
                    value: body.model.connectedPeers > 0 ? String(body.model.connectedPeers)
                                                         : l10n.messages.settingsDiagnosticsNoPeers
                }
            }
        }

        Gap { visible: body.model.nodeAddress !== "" }
        SettingsSection {
            objectName: "diagnostics-identity"
            visible: body.model.nodeAddress !== ""
            Layout.fillWidth: true
            title: l10n.messages.settingsDiagnosticsIdentity
            SettingsRow {
                objectName: "diagnostics-node-address"
                kind: "action"
                title: l10n.messages.settingsDiagnosticsNodeAddress
                subtitle: body.model.nodeAddress
            }
        }

        Gap {}
        SettingsSection {
            objectName: "diagnostics-playback"
            Layout.fillWidth: true
            title: l10n.messages.settingsPlayback
            SettingsRow {
                objectName: "legacy-video-output"
                kind: "toggle"
                title: l10n.messages.settingsDiagnosticsLegacyVideoOutput
                subtitle: l10n.messages.settingsDiagnosticsLegacyVideoOutputHint
                switchValue: body.model.legacyOutput
                changeAction: body.model.legacyLoaded ? (on) => body.model.setLegacyOutput(on) : null
            }
            SettingsRow {
                objectName: "video-output-status"
                visible: body.model.videoOutputTitle !== ""
                kind: "action"
                title: body.model.videoOutputTitle
            }
            SettingsRow {
                objectName: "diagnostics-fullscreen"
                visible: body.model.fullscreenRows.length === 0
                kind: "action"
                title: l10n.messages.settingsDiagnosticsFullscreen
                subtitle: l10n.messages.settingsDiagnosticsNothingPlayed
            }
            Repeater {
                model: body.model.fullscreenRows
                SettingsRow {
                    objectName: "diagnostics-fullscreen-row"
                    Layout.fillWidth: true
                    kind: "action"
                    title: modelData.label
                    trailing: Value { value: modelData.value }
                }
            }
        }

        Item { implicitHeight: 24; Layout.fillWidth: true }
        Button {
            objectName: "copy-diagnostics"
            Layout.fillWidth: true
            highlighted: true
            text: l10n.messages.settingsDiagnosticsCopy
            contentItem: Row {
                spacing: 8
                Item { width: Math.max(0, (parent.parent.availableWidth - copyGlyph.width - copyLabel.implicitWidth - 8) / 2); height: 1 }
                Glyph { id: copyGlyph; width: 18; height: 18; name: "copy"; color: copyLabel.color; anchors.verticalCenter: parent.verticalCenter }
                Label { id: copyLabel; text: l10n.messages.settingsDiagnosticsCopy; color: Theme.palette.onPrimary; anchors.verticalCenter: parent.verticalCenter }
            }
            onClicked: body.model.copyReport()
        }
    }
}
