import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Backup
import Tavro.GoogleSignIn
import Tavro.Sources
import Tavro.Theme
import Tavro.Toast

// Finds a configuration backup and merges it into this device: the stores
// the controller offers, the recovery key, what a backup holds, and the
// restore itself. A device already in a backup is only told so.
SourcesPage {
    id: screen
    objectName: "restore-backup-screen"
    heading: l10n.messages.backupRestoreTitle
    // The route's "store" query.
    property string store
    property RestoreBackupViewModel model: RestoreBackupViewModel { store: screen.store; googleSignIn: google }
    onBack: model.leave()

    // A Google Drive search signs in to Google first.
    GoogleSignInRunner {
        id: google
        onDeviceCodeSheetRequested: (sheet) => deviceCode.show(sheet)
        onToastRequested: (message, kind) => { if (screen.Toaster.controller) screen.Toaster.show(message, kind) }
    }
    GoogleDeviceCodeSheet { id: deviceCode }

    Connections {
        target: screen.model
        function onRestored() {
            if (screen.Toaster.controller) screen.Toaster.show(l10n.messages.backupRestoreDone, "success")
        }
    }

    // A cloud store's entry, shown while the controller offers it.
    component CloudEntry: Button {
        property string kind
        readonly property bool offered: screen.model.clouds.indexOf(kind) >= 0
        objectName: "restore-entry-" + kind
        visible: offered
        enabled: !screen.model.busy
        Layout.fillWidth: true
        onClicked: screen.model.findCloud(kind)
    }

    // One body at a time, made afresh when the body changes.
    Loader {
        objectName: "restore-body"
        Layout.fillWidth: true
        sourceComponent: ({alreadyOn: alreadyOnBody, stores: storesBody, keyEntry: keyEntryBody,
                           relayPreview: previewBody, cloudPreview: previewBody})[screen.model.body] || null
    }

    // ---- already in a backup: nothing else is offered
    Component {
        id: alreadyOnBody
        Label {
            objectName: "restore-already-on"
            text: l10n.messages.backupRestoreAlreadyOn
            wrapMode: Text.Wrap
        }
    }

    // ---- where to restore from
    Component {
        id: storesBody
        ColumnLayout {
            objectName: "restore-stores"
            spacing: 8
            // iCloud before Google Drive; the first shown takes the focus.
            Component.onCompleted: Qt.callLater(() => (icloudEntry.offered ? icloudEntry : gdriveEntry).forceActiveFocus())
            CloudEntry {
                id: icloudEntry
                kind: "icloud"
                text: l10n.messages.restoreFromICloud
            }
            CloudEntry {
                id: gdriveEntry
                kind: "gdrive"
                text: l10n.messages.restoreFromGoogleDrive
            }
            Button {
                objectName: "restore-entry-key"
                text: l10n.messages.restoreWithRecoveryKey
                enabled: !screen.model.busy
                Layout.fillWidth: true
                onClicked: screen.model.chooseKey()
            }
            BusyIndicator {
                objectName: "restore-progress"
                visible: screen.model.busy
                running: visible
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "restore-error"
                visible: text.length > 0
                text: screen.model.failureText
                textFormat: Text.PlainText
                color: Theme.error
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }

    // ---- the recovery key
    Component {
        id: keyEntryBody
        ColumnLayout {
            objectName: "restore-key-entry"
            spacing: 8
            Component.onCompleted: Qt.callLater(() => keyField.forceActiveFocus())

            Label {
                text: l10n.messages.backupRestoreIntro
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label { text: l10n.messages.backupRestoreKeyLabel }
            TextArea {
                id: keyField
                objectName: "restore-key-field"
                Layout.fillWidth: true
                wrapMode: TextEdit.WrapAnywhere
                font.family: "monospace"
                inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                // One or two lines of the key; Enter looks it up.
                Layout.maximumHeight: Math.ceil(font.pixelSize * 2.6) + topPadding + bottomPadding
                text: screen.model.keyText
                // The model keeps the key in capitals; the cursor stays where it was.
                onTextChanged: {
                    if (text === screen.model.keyText) return
                    const at = cursorPosition
                    screen.model.keyText = text
                    cursorPosition = Math.min(at, length)
                }
                Keys.onReturnPressed: (event) => { if (!screen.model.busy) screen.model.find(); event.accepted = true }
                Keys.onEnterPressed: (event) => { if (!screen.model.busy) screen.model.find(); event.accepted = true }
            }
            Label {
                objectName: "restore-key-malformed"
                visible: screen.model.failure === "malformed"
                text: l10n.messages.backupRestoreMalformed
                color: Theme.error
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "restore-error"
                visible: screen.model.failure.length > 0 && screen.model.failure !== "malformed"
                text: screen.model.failureText
                textFormat: Text.PlainText
                color: Theme.error
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                Button {
                    objectName: "restore-key-back"
                    visible: screen.model.clouds.length > 0
                    flat: true
                    text: l10n.messages.commonBack
                    enabled: !screen.model.busy
                    onClicked: screen.model.back()
                }
                Button {
                    objectName: "restore-scan-button"
                    visible: screen.model.scanSupported
                    text: l10n.messages.backupRestoreScan
                    enabled: !screen.model.busy
                    onClicked: screen.model.openScanner()
                }
                Button {
                    objectName: "restore-find-button"
                    highlighted: true
                    enabled: !screen.model.busy
                    text: screen.model.busy ? "" : l10n.messages.backupRestoreFind
                    Layout.preferredWidth: Math.max(implicitWidth, 120)
                    onClicked: screen.model.find()
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 18; height: 18
                        visible: screen.model.busy
                        running: visible
                    }
                }
            }
        }
    }

    QrScannerSheet {
        title: l10n.messages.backupRestoreScan
        keyPrefix: "restore-scanner"
        visible: screen.model.scannerOpen
        onCloseRequested: screen.model.closeScanner()
    }

    // ---- what the backup holds
    Component {
        id: previewBody
        RestorePreviewBody {
            empty: screen.model.previewEmpty
            summary: screen.model.summaryText
            devices: screen.model.devicesText
            unreadable: screen.model.unreadableText
            busy: screen.model.busy
            failure: screen.model.failureText
            onBackRequested: screen.model.back()
            onRestoreRequested: screen.model.restore()
        }
    }
}
