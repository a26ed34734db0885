import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Asks before an account is removed; `confirmed` tells how it closed.
Dialog {
    id: dialog
    objectName: "remove-account-dialog"
    property string body
    property string cancelLabel
    property string confirmLabel
    property bool confirmed: false
    property bool finished: false
    modal: true
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 48 : 440)
    onClosed: finished = true

    Label {
        objectName: "remove-account-body"
        text: dialog.body
        wrapMode: Text.Wrap
        width: parent ? parent.width : implicitWidth
    }
    footer: DialogButtonBox {
        Button {
            objectName: "manage-remove-cancel"
            text: dialog.cancelLabel
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "manage-remove-confirm"
            text: dialog.confirmLabel
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        onAccepted: { dialog.confirmed = true; dialog.close() }
        onRejected: dialog.close()
    }
}
