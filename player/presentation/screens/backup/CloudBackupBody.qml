import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Backup
import Tavro.GoogleSignIn
import Tavro.Settings
import Tavro.Theme
import Tavro.Toast

// The backup section's body while backup goes to iCloud or Google Drive:
// the store's status, the devices in it, their offered sources, and turning
// off, deleting, removing a device or reconnecting. `moveSection` (the
// section's other stores) sits inside "Manage backup".
ColumnLayout {
    id: body
    objectName: "backup-cloud-body"
    required property string store
    property Component moveSection: null
    property CloudBackupBodyModel model: CloudBackupBodyModel { store: body.store; googleSignIn: google }
    spacing: 8

    function ask(texts, then) {
        confirmDialog.pending = then
        confirmDialog.ask(texts)
    }

    Connections {
        target: body.model
        function onToastRequested(message, kind) { if (body.Toaster.controller) body.Toaster.show(message, kind) }
    }
    // Reconnect's new Google sign-in, with its device-code sheet.
    GoogleSignInRunner {
        id: google
        onDeviceCodeSheetRequested: (sheet) => deviceCode.show(sheet)
        onToastRequested: (message, kind) => { if (body.Toaster.controller) body.Toaster.show(message, kind) }
    }
    GoogleDeviceCodeSheet { id: deviceCode }
    BackupConfirmDialog {
        id: confirmDialog
        property var pending: null
        onAnswered: (yes) => { const then = pending; pending = null; if (yes && then) then() }
    }

    SettingsCard {
        Layout.fillWidth: true
        SettingsRow {
            objectName: "backup-switch"
            kind: "toggle"
            title: l10n.messages.backupSwitchLabel
            subtitle: body.model.statusLines.join("\n")
            switchValue: true
            changeAction: body.model.busy ? null : (on) => {
                if (on) return
                body.ask({title: l10n.messages.backupTurnOffTitle, body: l10n.messages.backupTurnOffBody,
                          confirm: l10n.messages.backupTurnOff, key: "backup-turn-off-confirm"},
                         () => body.model.turnOff())
            }
        }
    }
    Button {
        objectName: "backup-reconnect"
        visible: body.model.signedOut
        enabled: !body.model.busy
        flat: true
        text: l10n.messages.backupReconnect
        onClicked: body.model.reconnect()
    }
    Repeater {
        model: body.model.unreadable
        delegate: Label {
            required property var modelData
            objectName: "backup-unreadable-" + modelData.slotId
            text: modelData.text
            textFormat: Text.PlainText
            color: Theme.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
    PendingSourcesRow {
        Layout.fillWidth: true
        rows: body.model.pending
        onAdd: (device) => body.model.addPending(device)
        onDismiss: (device) => body.model.dismissPending(device)
    }
    BackupManageDisclosure {
        Layout.fillWidth: true
        count: body.model.devices.length
        Repeater {
            model: body.model.devices
            delegate: BackupDeviceRow {
                required property var modelData
                objectName: "backup-cloud-device-" + modelData.slotId
                device: modelData
                removeKey: "backup-cloud-device-remove-" + modelData.slotId
                busy: body.model.busy
                onRemoveRequested: body.ask({body: body.model.removeConfirmText(modelData.slotId),
                                             confirm: l10n.messages.commonRemove, key: "backup-remove-member-confirm",
                                             extra: body.model.googleLink
                                                    ? {label: l10n.messages.backupGoogleConnectionsLink,
                                                       key: "backup-google-connections",
                                                       url: body.model.googleConnectionsUrl}
                                                    : null},
                                            () => body.model.removeDevice(modelData.slotId))
            }
        }
        Loader {
            Layout.fillWidth: true
            active: body.moveSection !== null
            sourceComponent: body.moveSection
        }
        Button {
            objectName: "backup-delete"
            enabled: !body.model.busy
            flat: true
            text: l10n.messages.backupDelete
            palette.buttonText: Theme.error
            onClicked: body.ask({title: l10n.messages.backupDeleteConfirmTitle, body: body.model.deleteConfirmText(),
                                 confirm: l10n.messages.backupDelete, key: "backup-delete-confirm"},
                                () => body.model.deleteBackup())
        }
    }
}
