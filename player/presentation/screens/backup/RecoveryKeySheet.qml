import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Templates as T
import Tavro.Backup
import Tavro.Qr
import Tavro.Theme
import Tavro.Toast

// The recovery key: viewed, confirmed as saved before backup turns on, or
// shown after it replaced the old one (then only Done closes it). A dialog
// 460 wide on windows from 600 wide, a bottom sheet on narrower ones.
T.Popup {
    id: sheet
    objectName: "recovery-key-sheet"
    required property RecoveryKeySheetModel model
    // Whether backup turned on, for the enabling moment.
    property bool result: false
    signal done()

    readonly property real overlayWidth: T.Overlay.overlay ? T.Overlay.overlay.width : 600
    readonly property real overlayHeight: T.Overlay.overlay ? T.Overlay.overlay.height : 600
    readonly property bool asDialog: model.replaced || overlayWidth >= 600

    modal: true
    focus: true
    closePolicy: model.replaced || model.busy ? T.Popup.NoAutoClose : (T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside)
    width: asDialog ? Math.min(460, overlayWidth - 32) : overlayWidth
    height: Math.min(implicitContentHeight + topPadding + bottomPadding, overlayHeight - (asDialog ? 48 : 24))
    x: (overlayWidth - width) / 2
    y: asDialog ? (overlayHeight - height) / 2 : overlayHeight - height
    padding: 20
    T.Overlay.modal: Rectangle { color: "#80000000" }
    onClosed: sheet.model.sheetClosed()
    background: Rectangle {
        objectName: sheet.asDialog ? "recovery-key-dialog-form" : "recovery-key-sheet-form"
        color: Theme.palette.surfaceLow
        radius: 16
        border.color: Theme.roles.hairline
    }

    Connections {
        target: sheet.model
        function onToastRequested(message, kind) { if (sheet.parent && sheet.parent.Toaster.controller) sheet.parent.Toaster.show(message, kind) }
        function onFinished(on) { sheet.result = on; sheet.close() }
    }

    FileDialog {
        id: saveDialog
        fileMode: FileDialog.SaveFile
        currentFile: l10n.messages.backupKeyFileName
        onAccepted: sheet.model.saveTo(selectedFile.toString())
    }

    contentItem: Flickable {
        objectName: "recovery-key-scroll"
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        clip: true
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 12

            Label {
                text: l10n.messages.backupKeySheetTitle
                font.pixelSize: 20
                font.bold: true
                Layout.fillWidth: true
            }
            Label {
                text: l10n.messages.backupKeySheetBody
                color: Theme.palette.textSecondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                objectName: "recovery-key-replaced"
                visible: sheet.model.replaced
                text: l10n.messages.backupKeyReplacedNotice
                color: Theme.error
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                objectName: "recovery-key-retry"
                visible: sheet.model.failed
                text: l10n.messages.backupEnableFailedNewKey
                color: Theme.error
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            BusyIndicator {
                visible: sheet.model.display.length === 0
                running: visible
                Layout.alignment: Qt.AlignHCenter
            }
            TextEdit {
                objectName: "recovery-key-text"
                visible: sheet.model.display.length > 0
                text: sheet.model.display
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                horizontalAlignment: TextEdit.AlignHCenter
                color: Theme.palette.textPrimary
                selectionColor: Theme.palette.primary
                font.family: "monospace"
                font.pixelSize: 18
                font.letterSpacing: 1.5
                Layout.fillWidth: true
            }
            // The key without its blanks, for another device's camera.
            Rectangle {
                visible: sheet.model.display.length > 0
                color: "white"
                radius: 8
                implicitWidth: 176
                implicitHeight: 176
                Layout.alignment: Qt.AlignHCenter
                QrCodeImage {
                    objectName: "recovery-key-qr"
                    anchors.centerIn: parent
                    width: 160
                    height: 160
                    text: sheet.model.display.replace(/ /g, "")
                }
            }
            RowLayout {
                visible: sheet.model.display.length > 0
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                Button {
                    objectName: "recovery-key-copy"
                    text: l10n.messages.commonCopy
                    onClicked: sheet.model.copy()
                }
                Button {
                    objectName: "recovery-key-save"
                    visible: sheet.model.canSave
                    text: l10n.messages.backupKeySave
                    onClicked: saveDialog.open()
                }
            }

            // ---- footer
            CheckBox {
                objectName: "recovery-key-saved-checkbox"
                visible: sheet.model.enabling && sheet.model.display.length > 0
                text: l10n.messages.backupKeySavedCheckbox
                checked: sheet.model.saved
                enabled: !sheet.model.busy
                onToggled: sheet.model.saved = checked
                Layout.fillWidth: true
            }
            RowLayout {
                visible: !sheet.model.enabling || sheet.model.display.length > 0
                Layout.alignment: Qt.AlignRight
                spacing: 8
                Button {
                    objectName: "recovery-key-done"
                    visible: !sheet.model.enabling
                    highlighted: true
                    text: l10n.messages.commonDone
                    onClicked: { sheet.done(); sheet.close() }
                }
                Button {
                    objectName: "recovery-key-cancel"
                    visible: sheet.model.enabling
                    flat: true
                    text: l10n.messages.commonCancel
                    enabled: !sheet.model.busy
                    onClicked: { sheet.result = false; sheet.close() }
                }
                Button {
                    objectName: "recovery-key-confirm-button"
                    visible: sheet.model.enabling
                    highlighted: true
                    enabled: sheet.model.canConfirm
                    text: sheet.model.busy ? "" : l10n.messages.backupKeyConfirmButton
                    onClicked: sheet.model.turnOn()
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 18; height: 18
                        visible: sheet.model.busy
                        running: visible
                    }
                }
            }
        }
    }
}
