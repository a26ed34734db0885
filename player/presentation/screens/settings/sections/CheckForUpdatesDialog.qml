import QtQuick
import QtQuick.Templates as T
import Vitreon

// Asks before a check that installs what it finds. Cancel, a tap outside or
// Escape count as no.
T.Popup {
    id: dialog
    objectName: "check-updates-dialog"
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
        title: l10n.messages.settingsCheckForUpdates
        text: l10n.messages.settingsCheckForUpdatesConfirm
        actions: [
            GlassDialogAction {
                objectName: "check-updates-cancel"
                text: l10n.messages.commonCancel
                onClicked: dialog.close()
            },
            GlassDialogAction {
                objectName: "check-updates-continue"
                text: l10n.messages.commonContinue
                highlighted: true
                onClicked: { dialog.confirmed = true; dialog.close() }
            }
        ]
    }
}
