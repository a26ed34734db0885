import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Controls
import Tavro.Downloads
import Tavro.Theme
import Tavro.Toast
import Vitreon

// Opens the storage settings in a bottom sheet: the storage limit, the
// number of downloads at once, starting queued downloads, clean-up and its
// policy, saved together; and "Clean Up Now".
//
//   StorageSettingsSheet { id: storageSheet }
//   storageSheet.open(opener, model.storageSheetInput())
QtObject {
    id: launcher

    property var sheet: null
    property var input: ({})
    property Item opener: null

    function open(from, values) {
        launcher.input = values
        launcher.opener = from
        launcher.sheet = GlassSheets.show(from, content, { origin: from, isScrollControlled: true })
        return launcher.sheet
    }

    property Component content: Component {
        Flickable {
            id: body
            objectName: "storage-settings-sheet"
            width: parent ? parent.width : 0
            implicitHeight: Math.min(form.implicitHeight + 48, 640)
            contentHeight: form.implicitHeight + 48
            clip: true

            property StorageSheetModel model: StorageSheetModel {
                input: launcher.input
                onCloseRequested: if (launcher.sheet) launcher.sheet.close(true)
                onToastRequested: (text, kind) => {
                    if (launcher.opener && launcher.opener.Toaster.controller) launcher.opener.Toaster.show(text, kind)
                }
                onCleanupConfirmationRequested: (texts) => cleanupConfirm.ask(texts)
            }

            DownloadConfirmDialog {
                id: cleanupConfirm
                onAnswered: (yes) => { if (yes) body.model.cleanUpConfirmed() }
            }

            ColumnLayout {
                id: form
                x: 24; y: 24
                width: body.width - 48
                spacing: 16

                Label {
                    text: "\u2699  " + l10n.messages.downloadsSettingsTitle
                    textFormat: Text.PlainText
                    font: Theme.text.titleLarge.font
                    color: Theme.palette.textPrimary
                }

                RowLayout {
                    Layout.fillWidth: true
                    Label { Layout.fillWidth: true; text: l10n.messages.downloadsSettingsMaxStorage; color: Theme.palette.textPrimary; font: Theme.text.bodyLarge.font }
                    AppSelect {
                        objectName: "storage-settings-limit"
                        semanticLabel: l10n.messages.downloadsSettingsMaxStorage
                        items: body.model.limitLabels.map((label, i) => ({ value: i, label: label }))
                        value: body.model.limitIndex
                        onChangedTo: (v) => body.model.limitIndex = v
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label { Layout.fillWidth: true; text: l10n.messages.downloadsSettingsConcurrent; color: Theme.palette.textPrimary; font: Theme.text.bodyLarge.font }
                    AppSelect {
                        objectName: "storage-settings-concurrent"
                        semanticLabel: l10n.messages.downloadsSettingsConcurrent
                        items: [1, 2, 3, 4, 5].map((n) => ({ value: n, label: String(n) }))
                        value: body.model.concurrency
                        onChangedTo: (v) => body.model.concurrency = v
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label { Layout.fillWidth: true; text: l10n.messages.downloadsSettingsAutoStart; color: Theme.palette.textPrimary; font: Theme.text.bodyLarge.font }
                    AppSwitch {
                        objectName: "storage-settings-auto-start"
                        checked: body.model.autoStart
                        onChangedTo: (on) => body.model.autoStart = on
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label { Layout.fillWidth: true; text: l10n.messages.downloadsSettingsAutoCleanup; color: Theme.palette.textPrimary; font: Theme.text.bodyLarge.font }
                    AppSwitch {
                        objectName: "storage-settings-auto-cleanup"
                        checked: body.model.autoCleanup
                        onChangedTo: (on) => body.model.autoCleanup = on
                    }
                }
                RowLayout {
                    visible: body.model.autoCleanup
                    Layout.fillWidth: true
                    Label { Layout.fillWidth: true; text: l10n.messages.downloadsSettingsCleanupPolicy; color: Theme.palette.textPrimary; font: Theme.text.bodyLarge.font }
                    AppSelect {
                        objectName: "storage-settings-policy"
                        semanticLabel: l10n.messages.downloadsSettingsCleanupPolicy
                        items: body.model.policyLabels.map((label, i) => ({ value: i, label: label }))
                        value: body.model.policyIndex
                        onChangedTo: (v) => body.model.policyIndex = v
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    spacing: 12
                    Button {
                        objectName: "storage-settings-clean-up"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        text: l10n.messages.downloadsSettingsCleanUpNow
                        palette.buttonText: "#F04D4D"
                        onClicked: body.model.cleanUpNow()
                    }
                    Button {
                        objectName: "storage-settings-save"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        highlighted: true
                        text: l10n.messages.commonSave
                        onClicked: body.model.save()
                    }
                }
            }
        }
    }
}
