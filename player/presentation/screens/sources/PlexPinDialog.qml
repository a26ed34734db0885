import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tavro.Sources
import Tavro.Theme
import Vitreon

// The four-digit PIN of a protected Plex Home user, on the glass kit's
// dialog: dots for the digits entered, the check's error under them, a
// keypad, and Cancel. Digits typed on the keyboard (main or keypad) count
// like keypad presses; the fourth submits. It cannot close while a check
// runs.
//
//   PlexPinDialog { id: pinDialog }
//   pinDialog.show(model.pinEntry)
T.Popup {
    id: dialog
    objectName: "plex-pin-dialog"
    property PlexPinEntry entry: null

    function show(pinEntry) {
        dialog.entry = pinEntry
        dialog.open()
    }

    modal: true
    focus: true
    closePolicy: entry && entry.busy ? T.Popup.NoAutoClose : (T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside)
    anchors.centerIn: T.Overlay.overlay
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    width: Math.min(Math.max(implicitWidth, 320), 400)
    padding: 0
    background: null
    T.Overlay.modal: Rectangle { color: "#80000000" }
    // Dismissing it (Escape, a tap outside) answers no.
    onClosed: if (entry) entry.cancel()
    // The "1" key takes the focus once the dialog has opened.
    onOpened: Qt.callLater(() => { if (digitKeys.count > 0) digitKeys.itemAt(0).forceActiveFocus() })

    Connections {
        target: dialog.entry
        function onFinished() { dialog.close() }
    }

    contentItem: GlassDialog {
        title: dialog.entry ? l10n.messages.sourcesPlexPinTitle(dialog.entry.name) : ""
        Keys.onPressed: (event) => {
            if (dialog.entry && dialog.entry.pressKey(event.key, event.text)) event.accepted = true
        }
        ColumnLayout {
            spacing: 12
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 14
                Repeater {
                    model: 4
                    Rectangle {
                        required property int index
                        objectName: "plex-pin-dot-" + index
                        width: 16; height: 16; radius: 8
                        border.width: 2
                        border.color: Theme.palette.textPrimary
                        color: dialog.entry && index < dialog.entry.entered ? Theme.palette.textPrimary : "transparent"
                    }
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 24
                BusyIndicator {
                    anchors.centerIn: parent
                    height: 22; width: 22
                    visible: dialog.entry && dialog.entry.busy
                    running: visible
                }
                Label {
                    objectName: "plex-pin-error"
                    anchors.fill: parent
                    visible: !(dialog.entry && dialog.entry.busy) && text.length > 0
                    text: dialog.entry ? dialog.entry.error : ""
                    textFormat: Text.PlainText
                    color: Theme.error
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
            }
            GridLayout {
                Layout.alignment: Qt.AlignHCenter
                columns: 3
                columnSpacing: 10
                rowSpacing: 10
                Repeater {
                    id: digitKeys
                    model: ["1", "2", "3", "4", "5", "6", "7", "8", "9"]
                    Button {
                        required property string modelData
                        required property int index
                        id: digitKey
                        objectName: "plex-pin-key-" + modelData
                        flat: false
                        text: modelData
                        font.pixelSize: 20
                        Layout.preferredWidth: 64
                        Layout.preferredHeight: 48
                        onClicked: dialog.entry.addDigit(modelData)
                    }
                }
                Item { Layout.preferredWidth: 64; Layout.preferredHeight: 48 }
                Button {
                    objectName: "plex-pin-key-0"
                    text: "0"
                    font.pixelSize: 20
                    Layout.preferredWidth: 64
                    Layout.preferredHeight: 48
                    onClicked: dialog.entry.addDigit("0")
                }
                Button {
                    objectName: "plex-pin-delete"
                    text: "\u232B"
                    font.pixelSize: 20
                    ToolTip.visible: hovered
                    ToolTip.text: l10n.messages.commonDelete
                    Layout.preferredWidth: 64
                    Layout.preferredHeight: 48
                    onClicked: dialog.entry.deleteDigit()
                }
            }
        }
        actions: [
            GlassDialogAction {
                objectName: "plex-pin-cancel"
                text: l10n.messages.commonCancel
                enabled: !(dialog.entry && dialog.entry.busy)
                onClicked: dialog.close()
            }
        ]
    }
}
