import QtQuick
import QtQuick.Templates as T
import Vitreon

// Asks before an account is removed, on the glass kit's dialog: Cancel, then
// the confirm action (which the dialog marks as the destroying one, so focus
// starts on Cancel). `confirmed` tells how it closed.
T.Popup {
    id: dialog
    objectName: "remove-account-dialog"
    property string title
    property string body
    property string cancelLabel
    property string confirmLabel
    property bool confirmed: false
    property bool finished: false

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
    onClosed: finished = true

    contentItem: GlassDialog {
        title: dialog.title
        text: dialog.body
        destructive: true
        actions: [
            GlassDialogAction {
                objectName: "manage-remove-cancel"
                text: dialog.cancelLabel
                onClicked: dialog.close()
            },
            GlassDialogAction {
                objectName: "manage-remove-confirm"
                text: dialog.confirmLabel
                liquidColor: Glass.theme.danger
                onClicked: { dialog.confirmed = true; dialog.close() }
            }
        ]
    }
}
