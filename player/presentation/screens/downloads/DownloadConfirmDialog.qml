import QtQuick
import QtQuick.Templates as T
import Vitreon

// A downloads question on the glass kit's dialog: the refusing action first
// (it takes the keyboard focus, so Enter refuses), the confirming one second
// in the danger colour. Escape, a tap outside and the refusing action all
// answer no; `answered(yes)` tells which.
T.Popup {
    id: dialog
    objectName: "download-confirm-dialog"
    property string title
    property string body
    property string refuseLabel
    property string confirmLabel
    property bool yes: false
    signal answered(bool yes)

    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    anchors.centerIn: T.Overlay.overlay
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    width: Math.min(Math.max(implicitWidth, 320), T.Overlay.overlay ? T.Overlay.overlay.width - 48 : 440, 440)
    padding: 0
    background: null
    T.Overlay.modal: Rectangle { color: "#80000000" }
    onClosed: answered(yes)
    // The dialog is opened again and again: the refusing action takes the
    // focus each time.
    onOpened: refuse.forceActiveFocus(Qt.TabFocusReason)

    function ask(texts) {
        title = texts.title
        body = texts.body
        refuseLabel = texts.refuse
        confirmLabel = texts.confirm
        yes = false
        open()
    }

    // Enter answers with the focused action (the refusing one at first).
    function pressFocused(event) {
        const focused = dialog.contentItem.Window.activeFocusItem
        if (focused && focused.objectName.indexOf("download-confirm-") === 0) {
            focused.clicked()
            event.accepted = true
        }
    }

    contentItem: GlassDialog {
        Keys.onReturnPressed: (event) => dialog.pressFocused(event)
        Keys.onEnterPressed: (event) => dialog.pressFocused(event)
        title: dialog.title
        text: dialog.body
        destructive: true
        actions: [
            GlassDialogAction {
                id: refuse
                objectName: "download-confirm-refuse"
                text: dialog.refuseLabel
                onClicked: dialog.close()
            },
            GlassDialogAction {
                objectName: "download-confirm-accept"
                text: dialog.confirmLabel
                liquidColor: "#F04D4D"
                onClicked: { dialog.yes = true; dialog.close() }
            }
        ]
    }
}
