import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tavro.Theme

// A backup question: Cancel first and focused, the confirming button keyed
// by `confirmKey`; `answered(yes)` once it closes. An `extra` link under the
// body ({label, key, url}) opens its page in the browser and leaves the
// question open.
T.Popup {
    id: dialog
    property string title
    property string body
    property string confirmLabel
    property string confirmKey
    property var extra: null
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
        extra = texts.extra || null
        yes = false
        open()
    }

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            visible: dialog.title.length > 0
            text: dialog.title
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.bold: true
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            text: dialog.body
            textFormat: Text.PlainText
            color: Theme.palette.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Button {
            objectName: dialog.extra ? dialog.extra.key : ""
            visible: dialog.extra !== null
            flat: true
            text: dialog.extra ? dialog.extra.label + "  \u2197" : ""
            Layout.topMargin: 12 - parent.spacing
            onClicked: Qt.openUrlExternally(dialog.extra.url)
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
