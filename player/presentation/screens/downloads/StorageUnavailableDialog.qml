import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Tavro.Theme
import Vitreon

// A sign-in worked, but the system's secure storage refused its credentials.
// Only "Continue" closes it (a tap outside does not); it has the focus.
T.Popup {
    id: dialog
    objectName: "storage-unavailable-dialog"
    property bool finished: false

    modal: true
    focus: true
    closePolicy: T.Popup.NoAutoClose
    anchors.centerIn: T.Overlay.overlay
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    width: Math.min(Math.max(implicitWidth, 360), T.Overlay.overlay ? T.Overlay.overlay.width - 48 : 460, 460)
    padding: 0
    background: null
    T.Overlay.modal: Rectangle { color: "#80000000" }
    onClosed: finished = true
    onOpened: continueAction.forceActiveFocus(Qt.TabFocusReason)

    contentItem: GlassDialog {
        iconGlyph: "\u26a0"
        title: l10n.messages.storageUnavailableTitle
        text: l10n.messages.storageUnavailableConnected
        actions: [
            GlassDialogAction {
                id: continueAction
                objectName: "storage-unavailable-continue"
                highlighted: true
                text: l10n.messages.commonContinue
                onClicked: dialog.close()
            }
        ]
        Label {
            width: parent ? parent.width : 0
            wrapMode: Text.Wrap
            text: l10n.messages.storageUnavailableDetail
            color: Theme.palette.textSecondary
            font: Theme.text.bodySmall.font
        }
    }
}
