import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Theme

// The sources other devices have in the backup and this one does not, one
// row per device: add them all here, or dismiss them.
ColumnLayout {
    id: pending
    // {device, title, names, busy}
    property var rows: []
    signal add(string device)
    signal dismiss(string device)
    visible: rows.length > 0
    spacing: 8

    Repeater {
        model: pending.rows
        delegate: RowLayout {
            id: row
            required property var modelData
            objectName: "backup-pending-" + row.modelData.device
            spacing: 12
            Layout.fillWidth: true
            Label { text: "\u25A4"; font.pixelSize: 20; color: Theme.palette.textSecondary }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Label { text: row.modelData.title; textFormat: Text.PlainText; font.weight: Font.DemiBold; wrapMode: Text.Wrap; Layout.fillWidth: true }
                Label {
                    text: row.modelData.names
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.palette.textSecondary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
            Button {
                objectName: "backup-pending-dismiss"
                flat: true
                enabled: !row.modelData.busy
                text: l10n.messages.commonDismiss
                onClicked: pending.dismiss(row.modelData.device)
            }
            Button {
                objectName: "backup-pending-add"
                enabled: !row.modelData.busy
                text: l10n.messages.backupPendingAdd
                onClicked: pending.add(row.modelData.device)
            }
        }
    }
}
