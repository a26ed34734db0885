import QtQuick
import QtQuick.Controls
import "qrc:/tavro/pickers"

// "Stop playback?" before a device stops: Cancel answers false, Stop true.
OsdDialog {
    id: dialog
    property var route: null
    property string deviceName: ""
    objectName: "cast-stop-confirm"
    title: l10n.messages.castBarStopConfirmTitle
    function answer(stop) { if (route) route.close(stop) }
    onOpened: cancelButton.forceActiveFocus()
    actions: [
        Button {
            objectName: "cast-stop-confirm-stop"
            text: l10n.messages.commonStop
            highlighted: true
            onClicked: dialog.answer(true)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        },
        Button {
            id: cancelButton
            objectName: "cast-stop-confirm-cancel"
            text: l10n.messages.commonCancel
            flat: true
            onClicked: dialog.answer(false)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    ]
    content: Component {
        Text {
            objectName: "cast-stop-confirm-body"
            x: 24
            width: dialog.width - 48
            text: l10n.messages.castBarStopConfirmBody(dialog.deviceName)
            textFormat: Text.PlainText
            color: Qt.rgba(1, 1, 1, 0.8)
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
    }
}
