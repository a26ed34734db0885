import QtQuick
import QtQuick.Controls
import Tavro.Theme
import "qrc:/tavro/video_controls"

// The numeric keypad of the unlock screen and the PIN set-up dialog: the
// dots of the entered digits, the error line, then 1-9, back, 0 and ok.
// Digits typed on the keyboard, Backspace and Enter (which confirms, whichever
// key has the focus) work too; the arrows move between the keys, Space or a
// remote's select presses the focused one. "1" takes the focus, shown, when
// the pad shows (`focusFirst` for a pad shown again, as in a dialog).
FocusScope {
    id: pad

    property var model   // PinPadModel

    objectName: "pin-pad"
    implicitWidth: keys.implicitWidth
    implicitHeight: column.implicitHeight

    function focusFirst() {
        const one = keys.children[0]
        if (one) one.forceActiveFocus(Qt.TabFocusReason)
    }
    // The key `columns` x `rows` away from the focused one, kept on the pad.
    function moveFocus(columns, rows) {
        const count = 12
        for (let i = 0; i < count; ++i) {
            if (!keys.children[i] || !keys.children[i].activeFocus) continue
            const column = Math.max(0, Math.min(2, i % 3 + columns))
            const row = Math.max(0, Math.min(3, Math.floor(i / 3) + rows))
            keys.children[row * 3 + column].forceActiveFocus(Qt.TabFocusReason)
            return
        }
    }

    Keys.onPressed: (event) => {
        if (event.text.length === 1 && event.text >= "0" && event.text <= "9") pad.model.press(event.text)
        else if (event.key === Qt.Key_Backspace) pad.model.press("back")
        else if (event.key === Qt.Key_Left) pad.moveFocus(-1, 0)
        else if (event.key === Qt.Key_Right) pad.moveFocus(1, 0)
        else if (event.key === Qt.Key_Up) pad.moveFocus(0, -1)
        else if (event.key === Qt.Key_Down) pad.moveFocus(0, 1)
        else return
        event.accepted = true
    }
    // Before the focused key sees it (a focused button takes Enter as a press).
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: pad.activeFocus && !!pad.model
        onActivated: pad.model.press("ok")
    }

    Component.onCompleted: Qt.callLater(pad.focusFirst)

    Column {
        id: column
        spacing: 8
        anchors.horizontalCenter: parent.horizontalCenter

        Label {
            objectName: "pin-pad-dots"
            anchors.horizontalCenter: parent.horizontalCenter
            text: pad.model ? pad.model.dots : " "
            textFormat: Text.PlainText
            font.pixelSize: 28
            color: Theme.palette.textPrimary
        }
        Label {
            objectName: "pin-pad-error"
            anchors.horizontalCenter: parent.horizontalCenter
            height: 24
            text: pad.model ? pad.model.error : ""
            textFormat: Text.PlainText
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
                    // Dimmed, not disabled, while an entry is checked (the model
                    // takes no key then): a disabled key would lose the keyboard.
                    opacity: pad.model && !pad.model.busy ? 1 : 0.38
                    text: modelData === "back" || modelData === "ok" ? "" : modelData
                    font.pixelSize: 22
                    contentItem: Label {
                        text: parent.text
                        textFormat: Text.PlainText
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
                }
            }
        }
    }
}
