import QtQuick
import QtQuick.Controls
import Tavro.Settings.Diagnostics

// The send-logs dialog in its four steps, side by side.
Item {
    id: section

    component Steps: QtObject {
        property string phase: "editing"
        property string code: ""
        property string error: ""
        property int noteLimit: 2000
        signal changed()
        signal copied(string message)
        function send(note) {}
        function copyCode() {}
    }
    component Shown: SendLogsDialog {
        property int slot: 0
        anchors.centerIn: undefined
        modal: false
        closePolicy: Popup.NoAutoClose
        x: 24 + (slot % 2) * 440
        y: 20 + Math.floor(slot / 2) * 260
        width: 400
        Component.onCompleted: open()
    }

    Shown { slot: 0; model: Steps { phase: "editing" } }
    Shown { slot: 1; model: Steps { phase: "sending" } }
    Shown { slot: 2; model: Steps { phase: "sent"; code: "DX7-42QP" } }
    Shown { slot: 3; model: Steps { phase: "failed"; error: "Could not reach the relay. Check the connection and try again." } }
}
