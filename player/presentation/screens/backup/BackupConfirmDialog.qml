import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tavro.Theme

// A backup question: Cancel first and focused, the confirming button keyed
// by `confirmKey`; `answered(yes)` once it closes.
T.Popup {
    id: dialog
    property string title
    property string body
    property string confirmLabel
    property string confirmKey
    property bool yes: false
    signal answered(bool yes)

    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    anchors.centerIn: T.Overlay.overlay
    width: Math.min(420, T.Overlay.overlay ? T.Overlay.overlay.width - 32 : 420)
    padding: 20
    T.Overlay.modal: Rectangle { color: "#80000000" }
    background: Rectangle { color: Theme.palette.surfaceLow; radius: 16; border.color: Theme.roles.hairline }
    onOpened: cancel.forceActiveFocus(Qt.TabFocusReason)
    onClosed: answered(yes)

    function ask(texts) {
        title = texts.title || ""
        body = texts.body
        confirmLabel = texts.confirm
        confirmKey = texts.key
        yes = false
        open()
    }

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            visible: dialog.title.length > 0
            text: dialog.title
            font.pixelSize: 18
            font.bold: true
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            text: dialog.body
            color: Theme.palette.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                id: cancel
                objectName: "backup-confirm-cancel"
                flat: true
                text: l10n.messages.commonCancel
                onClicked: dialog.close()
            }
            Button {
                objectName: dialog.confirmKey
                highlighted: true
                text: dialog.confirmLabel
                onClicked: { dialog.yes = true; dialog.close() }
            }
        }
    }
}
