import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tavro.Theme

// Moving the backup to another store: whether the old store's backup goes
// too (unticked at first). `answered(deleteOld)` only for Switch; Cancel and
// dismissing answer nothing.
T.Popup {
    id: dialog
    objectName: "backup-switch-dialog"
    property string target
    property string targetName
    property string activeName
    signal answered(bool deleteOld)

    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    anchors.centerIn: T.Overlay.overlay
    width: Math.min(420, T.Overlay.overlay ? T.Overlay.overlay.width - 32 : 420)
    padding: 20
    T.Overlay.modal: Rectangle { color: "#80000000" }
    background: Rectangle { color: Theme.palette.surfaceLow; radius: 16; border.color: Theme.roles.hairline }
    onAboutToShow: deleteOld.checked = false
    onOpened: cancel.forceActiveFocus(Qt.TabFocusReason)

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            text: l10n.messages.backupSwitchConfirm(dialog.targetName)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        CheckBox {
            id: deleteOld
            objectName: "backup-switch-delete-old"
            text: l10n.messages.backupSwitchDeleteOld(dialog.activeName)
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 8
            Layout.alignment: Qt.AlignRight
            Button {
                id: cancel
                flat: true
                text: l10n.messages.commonCancel
                onClicked: dialog.close()
            }
            Button {
                objectName: "backup-switch-confirm"
                highlighted: true
                text: l10n.messages.backupSwitch
                onClicked: { dialog.answered(deleteOld.checked); dialog.close() }
            }
        }
    }
}
