import QtQuick
import QtQuick.Templates as T
import Vitreon

// Asks before the app replaces itself with the available update. A tap
// outside or Escape counts as no.
T.Popup {
    id: dialog
    objectName: "update-confirm-dialog"
    signal confirmed()

    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    anchors.centerIn: T.Overlay.overlay
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    width: Math.min(Math.max(implicitWidth, 320), T.Overlay.overlay ? T.Overlay.overlay.width - 48 : 440, 440)
    padding: 0
    background: null
    T.Overlay.modal: Rectangle { color: "#80000000" }

    contentItem: GlassDialog {
        title: l10n.messages.updateConfirmTitle
        text: l10n.messages.settingsUpdateAvailableNoVersion
        actions: [
            GlassDialogAction {
                objectName: "update-confirm-cancel"
                text: l10n.messages.commonCancel
                onClicked: dialog.close()
            },
            GlassDialogAction {
                objectName: "update-confirm-yes"
                text: l10n.messages.commonUpdate
                onClicked: { dialog.close(); dialog.confirmed() }
            }
        ]
    }
}
