import QtQuick
import QtQuick.Controls
import Tavro.Browse
import Tavro.Theme
import Vitreon

// The PIN set-up dialog: the PIN twice on one pad. `finished` gives the
// confirmed PIN, or "" when cancelled.
Popup {
    id: dialog

    signal finished(string pin)
    property PinSetupModel model: PinSetupModel { onChosen: (pin) => { dialog.result = pin; dialog.close() } }
    property string result: ""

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
        text: l10n.messages.sourcesPinSetupBody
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
