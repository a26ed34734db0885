import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Backup
import Tavro.GoogleSignIn
import Tavro.Settings
import Tavro.Theme
import Tavro.Toast

// The "Backup & sync" card: turns backup on and off, picks a store, keeps
// the recovery key, lists the devices in the backup and deletes it. Every
// action is the engine's; questions come first where an action loses data.
ColumnLayout {
    id: section
    objectName: "settings-backup-section"
    property BackupSectionModel model: BackupSectionModel { googleSignIn: google }
    spacing: 8

    function toast(text, kind) { if (section.Toaster.controller) section.Toaster.show(text, kind) }
    function storeName(kind) {
        return kind === "icloud" ? l10n.messages.backupStoreICloud
             : kind === "gdrive" ? l10n.messages.backupStoreGoogleDrive : l10n.messages.backupStoreRelay
    }
    // Asks, then runs `then` on yes.
    function confirm(texts, then) {
        confirmDialog.pending = then
        confirmDialog.ask(texts)
    }
    function showSheet(model) {
        if (!model) return
        const sheet = sheetComponent.createObject(section.Window.window ? section.Window.window.contentItem : section,
                                                  {model: model})
        sheet.closed.connect(() => sheet.destroy())
        sheet.open()
    }

    Connections {
        target: section.model
        function onToastRequested(message, kind) { section.toast(message, kind) }
        function onEnableRequested() { section.showSheet(section.model.enableSheet()) }
        function onVaultChoiceOffered() { section.openVaultChoice() }
        function onKeyReplaced(display) {
            const model = section.model.keySheet(display, true)
            if (!model) return
            const sheet = sheetComponent.createObject(section.Window.window ? section.Window.window.contentItem : section,
                                                      {model: model})
            sheet.done.connect(() => section.model.acknowledgeNewKey())
            sheet.closed.connect(() => sheet.destroy())
            sheet.open()
        }
    }
    // Choosing or joining Google Drive signs in to Google first.
    GoogleSignInRunner {
        id: google
        onDeviceCodeSheetRequested: (sheet) => deviceCode.show(sheet)
        onToastRequested: (message, kind) => section.toast(message, kind)
    }
    GoogleDeviceCodeSheet { id: deviceCode }
    Component { id: sheetComponent; RecoveryKeySheet {} }
    // One vault choice dialog at a time.
    property bool choiceOpen: false
    function openVaultChoice() {
        if (section.choiceOpen || !section.model.vaultChoicePending) return
        section.choiceOpen = true
        vaultChoice.open()
    }
    VaultChoiceDialog {
        id: vaultChoice
        onAnswered: (useGroups) => section.model.resolveVaultChoice(useGroups)
        onClosed: section.choiceOpen = false
    }
    // Asks before moving the backup elsewhere; the answer is whether the old
    // store's backup goes. `account`: the Google account a joined backup
    // belongs to, if known.
    property string switchAccount: ""
    function askSwitch(store, account) {
        switchDialog.target = store
        section.switchAccount = account || ""
        switchDialog.open()
    }
    // A hint's Sign in: a switch when a store is active, else a plain choice.
    function joinHint() {
        const hint = section.model.hintNotice
        if (section.model.storeActive) section.askSwitch(hint.store, hint.account)
        else section.model.pick(hint.store, hint.account)
    }
    SwitchStoreDialog {
        id: switchDialog
        activeName: section.model.activeCloud.length > 0 ? section.storeName(section.model.activeCloud)
                                                         : section.storeName("relay")
        targetName: section.storeName(target)
        onAnswered: (deleteOld) => section.model.switchStore(target, deleteOld, section.switchAccount)
    }
    Component {
        id: storeMoves
        ColumnLayout {
            spacing: 4
            visible: section.model.moveRows.length > 0
            Label {
                text: l10n.messages.backupSwitchStoreHeader
                font.weight: Font.DemiBold
                color: Theme.palette.textSecondary
            }
            Repeater {
                model: section.model.moveRows
                SettingsRow {
                    required property var modelData
                    objectName: "backup-store-" + modelData.kind
                    kind: "navigation"
                    title: modelData.title
                    subtitle: modelData.subtitle
                    tapAction: section.model.busy ? null : () => section.askSwitch(modelData.kind)
                }
            }
        }
    }
    BackupConfirmDialog {
        id: confirmDialog
        property var pending: null
        onAnswered: (yes) => { const then = pending; pending = null; if (yes && then) then() }
    }

    HubSectionHeader {
        objectName: "backup-section-header"
        Layout.fillWidth: true
        title: l10n.messages.backupSectionTitle
        hint: section.model.hintShown ? l10n.messages.backupSectionHint : ""
        hintKey: "backup-section-hint"
    }

    SettingsCard {
        Layout.fillWidth: true
        // The cloud body brings its own card.
        visible: section.model.joinedNotice || section.model.vaultChoicePending || section.model.relayUnavailable
                 || section.model.showPicker || section.model.relayMode

        BackupNotice {
            objectName: "backup-joined-notice"
            visible: section.model.joinedNotice
            icon: "check-circle"
            text: l10n.messages.backupJoinedNotice
            Button {
                objectName: "backup-joined-notice-dismiss"
                flat: true
                text: l10n.messages.backupJoinedNoticeDismiss
                onClicked: section.model.acknowledgeJoined()
            }
        }
        SettingsRow {
            objectName: "backup-unavailable"
            visible: section.model.relayUnavailable
            kind: "action"
            title: section.model.relayUnavailableText
        }
        BackupNotice {
            objectName: "backup-hint"
            visible: section.model.hintNotice.text !== undefined
            icon: "sync"
            text: section.model.hintNotice.text || ""
            Button {
                objectName: "backup-hint-dismiss"
                flat: true
                text: l10n.messages.backupJoinedNoticeDismiss
                onClicked: section.model.acknowledgeHint()
            }
            Button {
                objectName: "backup-hint-join"
                highlighted: true
                enabled: !section.model.busy
                text: l10n.messages.backupStoreHintJoin
                onClicked: section.joinHint()
            }
        }
        BackupNotice {
            objectName: "backup-vault-choice-row"
            visible: section.model.vaultChoicePending
            icon: "devices"
            text: l10n.messages.backupVaultChoicePending
            Button {
                objectName: "backup-vault-choice-open"
                flat: true
                text: l10n.messages.backupVaultChoiceOpen
                onClicked: section.openVaultChoice()
            }
        }
        // ---- no store yet, a cloud offered: where to back up
        Repeater {
            model: section.model.showPicker ? section.model.pickerRows : []
            SettingsRow {
                required property var modelData
                objectName: "backup-store-" + modelData.kind
                kind: "navigation"
                title: modelData.title
                subtitle: modelData.subtitle
                tapAction: section.model.busy ? null : () => section.model.pick(modelData.kind)
            }
        }
        // ---- the relay
        SettingsRow {
            objectName: "backup-switch"
            visible: section.model.relayMode
            kind: "toggle"
            title: l10n.messages.backupSwitchLabel
            subtitle: section.model.statusLines.join("\n")
            subtitleKey: "backup-status"
            switchValue: section.model.relayOn
            changeAction: section.model.busy ? null : (on) => {
                if (on) section.model.pick("relay")
                else section.confirm({title: l10n.messages.backupTurnOffTitle, body: l10n.messages.backupTurnOffBody,
                                      confirm: l10n.messages.backupTurnOff, key: "backup-turn-off-confirm"},
                                     () => section.model.turnOff())
            }
        }
        BackupNotice {
            objectName: "backup-unsaved-key"
            visible: section.model.relayMode && section.model.relayOn && section.model.unsavedKey
            icon: "lock"
            error: true
            text: l10n.messages.backupUnsavedKey
            Button {
                objectName: "backup-unsaved-key-show"
                flat: true
                enabled: !section.model.busy
                text: l10n.messages.backupUnsavedKeyShow
                onClicked: section.model.keyReplaced("")
            }
        }
        Repeater {
            model: section.model.pendingRemovals
            BackupNotice {
                required property var modelData
                objectName: "backup-pending-removal-" + modelData.slotId
                icon: "error"
                error: true
                text: modelData.text
                Button {
                    objectName: "backup-pending-removal-remove-" + modelData.slotId
                    flat: true
                    enabled: !section.model.busy
                    text: l10n.messages.commonRemove
                    onClicked: section.confirm(
                        {title: l10n.messages.backupRemoveMemberTitle(modelData.name), body: l10n.messages.backupRemoveMemberBody,
                         confirm: l10n.messages.commonRemove, key: "backup-remove-member-confirm"},
                        () => section.model.removeMember(modelData.slotId))
                }
            }
        }
        SettingsRow {
            objectName: "backup-key-mismatch"
            visible: section.model.relayMode && section.model.relayOn && section.model.keyMismatch
            kind: "action"
            destructive: true
            title: l10n.messages.backupKeyMismatch
        }
    }
    BackupNotices {
        Layout.fillWidth: true
        rows: section.model.notices
        onSwitchTo: (store) => section.model.switchStore(store, false)
    }
    PendingSourcesRow {
        Layout.fillWidth: true
        rows: section.model.pending
        onAdd: (device) => section.model.addPending(device)
        onDismiss: (device) => section.model.dismissPending(device)
    }
    Loader {
        objectName: "backup-cloud-body-holder"
        Layout.fillWidth: true
        active: section.model.activeCloud.length > 0
        // A new store gets a fresh body.
        sourceComponent: active ? cloudBody : null
        property string store: section.model.activeCloud
        onStoreChanged: { if (active) { sourceComponent = null; sourceComponent = cloudBody } }
    }
    Component {
        id: cloudBody
        CloudBackupBody { store: section.model.activeCloud; moveSection: storeMoves }
    }
    Component {
        id: idleNotice
        Label {
            objectName: "backup-idle-notice"
            text: l10n.messages.backupIdleNotice
            font.pixelSize: 12
            color: Theme.palette.textSecondary
            wrapMode: Text.Wrap
        }
    }
    // Off: the idle notice under the switch. On: the devices and the rarer
    // actions under "Manage backup", the idle notice last.
    Loader {
        Layout.fillWidth: true
        active: section.model.relayMode && !section.model.relayOn
        visible: active
        sourceComponent: idleNotice
    }
    BackupManageDisclosure {
        id: manage
        readonly property bool on: section.model.relayMode && section.model.relayOn
        visible: on
        Layout.fillWidth: true
        count: section.model.members.length
        Repeater {
            model: manage.on ? section.model.members : []
            BackupDeviceRow {
                required property var modelData
                objectName: "backup-member-" + modelData.slotId
                device: modelData
                removeKey: "backup-member-remove-" + modelData.slotId
                busy: section.model.busy
                onRemoveRequested: section.confirm(
                    {title: l10n.messages.backupRemoveMemberTitle(modelData.name), body: l10n.messages.backupRemoveMemberBody,
                     confirm: l10n.messages.commonRemove, key: "backup-remove-member-confirm"},
                    () => section.model.removeMember(modelData.slotId))
            }
        }
        MenuSeparator { Layout.fillWidth: true }
        Label {
            objectName: "backup-no-key"
            visible: !section.model.hasKey
            text: l10n.messages.backupNoKeyOnDevice
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Flow {
            spacing: 8
            Layout.fillWidth: true
            Button {
                objectName: "backup-show-key"
                visible: section.model.hasKey
                enabled: !section.model.busy
                text: l10n.messages.backupShowRecoveryKey
                onClicked: section.showSheet(section.model.keySheet("", false))
            }
            Button {
                objectName: "backup-regenerate-key"
                enabled: !section.model.busy
                text: l10n.messages.backupRegenerateKey
                onClicked: section.confirm(
                    {title: l10n.messages.backupRegenerateConfirmTitle, body: l10n.messages.backupRegenerateConfirmBody,
                     confirm: l10n.messages.backupRegenerateKey, key: "backup-regenerate-confirm"},
                    () => section.model.regenerateKey())
            }
        }
        Loader {
            Layout.fillWidth: true
            active: manage.on
            sourceComponent: storeMoves
        }
        MenuSeparator { Layout.fillWidth: true }
        Button {
            objectName: "backup-delete"
            enabled: !section.model.busy
            flat: true
            text: l10n.messages.backupDelete
            palette.buttonText: Theme.error
            onClicked: section.confirm(
                {title: l10n.messages.backupDeleteConfirmTitle, body: l10n.messages.backupDeleteConfirmBody,
                 confirm: l10n.messages.backupDelete, key: "backup-delete-confirm"},
                () => section.model.deleteBackup())
        }
        Loader {
            Layout.fillWidth: true
            active: manage.on
            sourceComponent: idleNotice
        }
    }
}
