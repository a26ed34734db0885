import QtQuick
import QtQuick.Controls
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
    anchors.centerIn: Overlay.overlay
    padding: 0
    background: null
    onAboutToShow: result = ""
    onClosed: finished(result)

    contentItem: GlassDialog {
        implicitWidth: 380
        title: dialog.model.title
        text: dialog.deviceAuth ? l10n.messages.sourcesPinSetupBody : l10n.messages.sourcesPinSetupBodyPinOnly
        PinPad {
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
