import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Tavro.Browse
import Tavro.Theme
import Vitreon

// The PIN set-up dialog: the PIN twice on one pad. `finished` gives the
// confirmed PIN, or "" when cancelled. `deviceAuth`: the device can verify
// its owner, so the PIN is the fallback rather than the only way in.
Popup {
    id: dialog

    signal finished(string pin)
    property PinSetupModel model: PinSetupModel { onChosen: (pin) => { dialog.result = pin; dialog.close() } }
    property string result: ""
    property bool deviceAuth: false

    objectName: "pin-setup-dialog"
    modal: true
    // The keyboard goes into the dialog, wherever it was opened from (a
    // page, or a pane of the settings dialog that holds the focus).
    focus: true
    anchors.centerIn: Overlay.overlay
    padding: 0
    background: null
    T.Overlay.modal: Rectangle { color: Theme.liquid ? "#80000000" : Theme.roles.scrim }
    onAboutToShow: {
        result = ""
        model.reset()
    }
    onOpened: pinPad.focusFirst()
    onClosed: finished(result)

    contentItem: GlassDialog {
        implicitWidth: 380
        title: dialog.model.title
        text: dialog.deviceAuth ? l10n.messages.sourcesPinSetupBody : l10n.messages.sourcesPinSetupBodyPinOnly
        PinPad {
            id: pinPad
            anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
            model: dialog.model.pad
            focus: true
        }
        actions: [
            GlassDialogAction {
                objectName: "pin-setup-cancel"
                text: l10n.messages.commonCancel
                onClicked: dialog.close()
            }
        ]
    }
}
