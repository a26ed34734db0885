import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tavro.Theme

// Which backup a device keeps when it turns out to be in two: its own, or
// the group's. `answered(useGroups)` only for an answer; dismissing leaves
// the choice pending.
T.Popup {
    id: dialog
    objectName: "backup-vault-choice-dialog"
    signal answered(bool useGroups)

    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    anchors.centerIn: T.Overlay.overlay
    width: Math.min(420, T.Overlay.overlay ? T.Overlay.overlay.width - 32 : 420)
    padding: 20
    T.Overlay.modal: Rectangle { color: "#80000000" }
    background: Rectangle { color: Theme.palette.surfaceLow; radius: 16; border.color: Theme.roles.hairline }

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            text: l10n.messages.backupVaultChoiceTitle
            font.pixelSize: 18
            font.bold: true
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            text: l10n.messages.backupVaultChoiceBody
            color: Theme.palette.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Flow {
            spacing: 8
            Layout.fillWidth: true
            layoutDirection: Qt.RightToLeft
            Button {
                objectName: "backup-vault-switch"
                highlighted: true
                text: l10n.messages.backupVaultChoiceSwitch
                onClicked: { dialog.answered(true); dialog.close() }
            }
            Button {
                objectName: "backup-vault-keep-current"
                flat: true
                text: l10n.messages.backupVaultChoiceKeepCurrent
                onClicked: { dialog.answered(false); dialog.close() }
            }
        }
    }
}
