import QtQuick
import QtQuick.Controls
import Tavro.Theme
import "qrc:/tavro/video_controls"

// The numeric keypad of the unlock screen and the PIN set-up dialog: the
// dots of the entered digits, the error line, then 1-9, back, 0 and ok.
// Digits typed on the keyboard, Backspace and Enter work too; "1" takes the
// focus when the pad shows.
FocusScope {
    id: pad

    property var model   // PinPadModel

    objectName: "pin-pad"
    implicitWidth: keys.implicitWidth
    implicitHeight: column.implicitHeight

    Keys.onPressed: (event) => {
        if (event.text.length === 1 && event.text >= "0" && event.text <= "9") pad.model.press(event.text)
        else if (event.key === Qt.Key_Backspace) pad.model.press("back")
        else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) pad.model.press("ok")
        else return
        event.accepted = true
    }

    Component.onCompleted: Qt.callLater(() => { const one = keys.children[0]; if (one) one.forceActiveFocus() })

    Column {
        id: column
        spacing: 8
        anchors.horizontalCenter: parent.horizontalCenter

        Label {
            objectName: "pin-pad-dots"
            anchors.horizontalCenter: parent.horizontalCenter
            text: pad.model ? pad.model.dots : " "
            font.pixelSize: 28
            color: Theme.palette.textPrimary
        }
        Label {
            objectName: "pin-pad-error"
            anchors.horizontalCenter: parent.horizontalCenter
            height: 24
            text: pad.model ? pad.model.error : ""
            color: Theme.error
        }
        Grid {
            id: keys
            columns: 3
            spacing: 12
            Repeater {
                model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "back", "0", "ok"]
                delegate: Button {
                    required property string modelData
                    objectName: "pin-pad-" + modelData
                    width: 72; height: 56
                    enabled: pad.model && !pad.model.busy
                    text: modelData === "back" || modelData === "ok" ? "" : modelData
                    font.pixelSize: 22
                    contentItem: Label {
                        text: parent.text
                        font: parent.font
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: Theme.palette.textPrimary
                    }
                    Accessible.name: modelData === "back" ? l10n.messages.commonBack
                                   : modelData === "ok" ? l10n.messages.commonDone : modelData
                    Glyph {
                        visible: modelData === "back" || modelData === "ok"
                        anchors.centerIn: parent
                        width: 22; height: 22
                        name: modelData === "ok" ? "check" : "chevron-left"
                        color: Theme.palette.textPrimary
                    }
                    onClicked: pad.model.press(modelData)
                    Keys.onReturnPressed: clicked()
                }
            }
        }
    }
}
