import QtQuick
import QtQuick.Templates as T
import Vitreon

// Asks before this device leaves its sync group; `confirmed` tells how it closed.
T.Popup {
    id: dialog
    objectName: "leave-group-dialog"
    property bool confirmed: false
    signal answered(bool yes)

    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    anchors.centerIn: T.Overlay.overlay
    width: Math.min(440, T.Overlay.overlay ? T.Overlay.overlay.width - 48 : 440)
    padding: 0
    background: null
    T.Overlay.modal: Rectangle { color: "#80000000" }
    onOpened: confirmed = false
    onClosed: answered(confirmed)

    contentItem: GlassDialog {
        title: l10n.messages.pairedDevicesLeaveGroupConfirmTitle
        text: l10n.messages.pairedDevicesLeaveGroupConfirmBody
        actions: [
            GlassDialogAction {
                objectName: "paired-leave-group-cancel"
                text: l10n.messages.commonCancel
                onClicked: dialog.close()
            },
            GlassDialogAction {
                objectName: "paired-leave-group-confirm-button"
                text: l10n.messages.pairedDevicesLeaveGroupButton
                onClicked: { dialog.confirmed = true; dialog.close() }
            }
        ]
    }
}
