import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tavro.Settings.Diagnostics
import Tavro.Theme
import Tavro.Toast
import Vitreon

// Sends the recent logs, with an optional note, for a share code. A tap
// outside never closes it; while the logs are on their way nothing does.
T.Popup {
    id: dialog
    // The live steps unless a view gives its own (the gallery).
    property var model: live
    SendLogsDialogModel { id: live }
    readonly property bool sending: model.phase === "sending"
    // The navigator of the page under the dialog: while the logs are on
    // their way Back pops nothing under it either.
    property var navigator: null
    readonly property bool holdsNavigation: opened && sending
    onHoldsNavigationChanged: {
        if (!navigator) return
        if (holdsNavigation) navigator.holdPops(dialog)
        else navigator.releasePops(dialog)
    }

    objectName: "send-logs-dialog"
    modal: true
    focus: true
    closePolicy: sending ? T.Popup.NoAutoClose : T.Popup.CloseOnEscape
    anchors.centerIn: T.Overlay.overlay
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    width: Math.min(Math.max(implicitWidth, 360), T.Overlay.overlay ? T.Overlay.overlay.width - 48 : 460, 460)
    padding: 0
    background: null
    T.Overlay.modal: Rectangle { color: "#80000000" }
    onOpened: sendAction.forceActiveFocus(Qt.TabFocusReason)
    // Each phase starts with its last action focused.
    Connections {
        target: dialog.model
        function onChanged() {
            Qt.callLater(() => {
                const last = { sent: doneAction, failed: retryAction }[dialog.model.phase]
                if (last) last.forceActiveFocus(Qt.TabFocusReason)
            })
        }
    }

    Connections {
        target: dialog.model
        function onCopied(message) { if (dialog.Toaster.controller) dialog.Toaster.show(message, "success") }
    }

    function send() { model.send(note.text) }

    contentItem: GlassDialog {
        title: l10n.messages.settingsDiagnosticsSendLogsTitle
        actions: {
            switch (dialog.model.phase) {
            case "editing": return [cancelAction, sendAction]
            case "sent": return [copyAction, doneAction]
            case "failed": return [closeAction, retryAction]
            default: return []
            }
        }

        ColumnLayout {
            width: parent ? parent.width : 0
            spacing: 8

            ScrollView {
                id: noteBox
                objectName: "diagnostics-send-logs-note"
                visible: dialog.model.phase === "editing"
                Layout.fillWidth: true
                // At most three lines high; longer notes scroll.
                Layout.preferredHeight: Math.min(note.implicitHeight, note.font.pixelSize * 1.4 * 3 + note.topPadding + note.bottomPadding + 20)
                TextArea {
                    id: note
                    objectName: "diagnostics-send-logs-note-field"
                    placeholderText: l10n.messages.settingsDiagnosticsNoteLabel
                    Accessible.name: l10n.messages.settingsDiagnosticsNoteLabel
                    wrapMode: TextEdit.Wrap
                    // Typed or pasted, a note stops at the limit.
                    onTextChanged: {
                        if (length <= dialog.model.noteLimit) return
                        const at = Math.min(cursorPosition, dialog.model.noteLimit)
                        text = text.slice(0, dialog.model.noteLimit)
                        cursorPosition = at
                    }
                    // Tab leaves the note for the actions.
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.tab: cancelAction
                }
            }
            Item {
                objectName: "diagnostics-send-logs-progress"
                visible: dialog.sending
                Layout.fillWidth: true
                implicitHeight: 48
                BusyIndicator { anchors.centerIn: parent; running: dialog.sending }
            }
            Label {
                visible: dialog.model.phase === "sent"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: l10n.messages.settingsDiagnosticsShareCode
                color: Theme.palette.textSecondary
            }
            TextEdit {
                objectName: "diagnostics-report-code"
                visible: dialog.model.phase === "sent"
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                text: dialog.model.code
                color: Theme.palette.textPrimary
                font.pixelSize: 22
                font.weight: 600
                font.letterSpacing: 1.5
            }
            Label {
                objectName: "diagnostics-report-error"
                visible: dialog.model.phase === "failed"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: dialog.model.error
                textFormat: Text.PlainText
                color: Theme.palette.textSecondary
            }
        }
    }

    // The actions; the dialog moves those of the current phase into its bar.
    Item {
        visible: false
        GlassDialogAction {
            id: cancelAction
            visible: dialog.model.phase === "editing"
            objectName: "diagnostics-send-logs-cancel"
            text: l10n.messages.commonCancel
            onClicked: dialog.close()
        }
        GlassDialogAction {
            id: sendAction
            visible: dialog.model.phase === "editing"
            objectName: "diagnostics-send-logs-confirm"
            text: l10n.messages.commonSend
            onClicked: dialog.send()
        }
        GlassDialogAction {
            id: copyAction
            visible: dialog.model.phase === "sent"
            objectName: "diagnostics-report-copy"
            text: l10n.messages.commonCopy
            onClicked: dialog.model.copyCode()
        }
        GlassDialogAction {
            id: doneAction
            visible: dialog.model.phase === "sent"
            objectName: "diagnostics-report-done"
            text: l10n.messages.commonDone
            onClicked: dialog.close()
        }
        GlassDialogAction {
            id: closeAction
            visible: dialog.model.phase === "failed"
            objectName: "diagnostics-report-close"
            text: l10n.messages.commonClose
            onClicked: dialog.close()
        }
        GlassDialogAction {
            id: retryAction
            visible: dialog.model.phase === "failed"
            objectName: "diagnostics-report-retry"
            text: l10n.messages.commonRetry
            onClicked: dialog.send()
        }
    }
}
