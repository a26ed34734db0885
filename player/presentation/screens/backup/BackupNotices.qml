import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Theme

// Devices that moved their backup to another store (with a Switch where
// this device can follow), then the newer-version line.
ColumnLayout {
    id: notices
    // {key, text, error, switchTo}
    property var rows: []
    signal switchTo(string store)
    visible: rows.length > 0
    spacing: 8

    Repeater {
        model: notices.rows
        delegate: RowLayout {
            id: notice
            required property var modelData
            objectName: notice.modelData.key
            spacing: 12
            Layout.fillWidth: true
            Label {
                text: notice.modelData.error ? "\u26A0" : "\u21C4"
                font.pixelSize: 20
                color: notice.modelData.error ? Theme.error : Theme.palette.primary
            }
            Label {
                text: notice.modelData.text
                textFormat: Text.PlainText
                font.weight: notice.modelData.error ? Font.Normal : Font.DemiBold
                color: notice.modelData.error ? Theme.error : Theme.palette.textPrimary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Button {
                objectName: "backup-moved-switch-" + notice.modelData.slotId
                visible: notice.modelData.switchTo.length > 0
                flat: true
                text: l10n.messages.backupSwitch
                onClicked: notices.switchTo(notice.modelData.switchTo)
            }
        }
    }
}
