import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import QtQuick.Window
import Tavro.GoogleSignIn
import Tavro.Qr
import Tavro.Theme
import Vitreon

// The Google device-code sign-in in a modal dialog 460 wide: the code and the
// address to enter it at (and a QR code of that address) until the user signs
// in there; after the code expired, Try again. Cancel has the focus.
//
//   GoogleDeviceCodeSheet { id: deviceCode }
//   runner.onDeviceCodeSheetRequested: (sheet) => deviceCode.show(sheet)
T.Popup {
    id: dialog
    objectName: "google-device-code-sheet"
    property GoogleDeviceCodeSheetModel model: null

    function show(sheet) {
        dialog.model = sheet
        dialog.open()
    }
    // Runs `action` once the next frame is on screen.
    function afterNextFrame(action) {
        const shown = dialog.contentItem.Window.window
        if (!shown) {
            Qt.callLater(action)
            return
        }
        const once = () => {
            shown.frameSwapped.disconnect(once)
            action()
        }
        shown.frameSwapped.connect(once)
        shown.update()
    }

    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    anchors.centerIn: T.Overlay.overlay
    width: 460
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 0
    T.Overlay.modal: Rectangle { color: "#80000000" }
    background: Item {
        GlassModalSurface { anchors.fill: parent; visible: Theme.liquid; radius: 28 }
        Rectangle {
            anchors.fill: parent
            visible: !Theme.liquid
            radius: 20
            color: Theme.palette.surfaceHigh
            border.width: 1
            border.color: Theme.palette.border
        }
    }
    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)
    // Escape, or the dialog taken down with its page: the sign-in ends.
    onClosed: if (model) model.cancel()

    Connections {
        target: dialog.model
        function onFinished() { dialog.close() }
        function onChanged() {
            if (!dialog.model || !dialog.model.expired) return
            dialog.afterNextFrame(() => {
                if (dialog.opened && dialog.model && !dialog.model.closed && dialog.model.expired)
                    retryButton.forceActiveFocus(Qt.TabFocusReason)
            })
        }
    }

    contentItem: ColumnLayout {
        spacing: 16
        Item { Layout.preferredHeight: 8 }
        Label {
            objectName: "google-device-code-title"
            text: l10n.messages.googleDeviceCodeTitle
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.palette.textPrimary
            Layout.leftMargin: 24
            Layout.rightMargin: 24
        }
        Label {
            objectName: "google-device-code-expired"
            visible: dialog.model && dialog.model.expired
            text: l10n.messages.googleDeviceCodeExpired
            color: Theme.error
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
        }
        BusyIndicator {
            objectName: "google-device-code-progress"
            visible: dialog.model && dialog.model.waiting
            running: visible
            Layout.alignment: Qt.AlignHCenter
        }
        ColumnLayout {
            visible: dialog.model && dialog.model.userCode !== ""
            spacing: 14
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.fillWidth: true
            Label {
                objectName: "google-device-code-body"
                text: dialog.model ? l10n.messages.googleDeviceCodeBody(dialog.model.verificationUrl) : ""
                textFormat: Text.PlainText
                color: Theme.palette.textSecondary
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            TextEdit {
                objectName: "google-device-code"
                text: dialog.model ? dialog.model.userCode : ""
                readOnly: true
                selectByMouse: true
                font.family: "monospace"
                font.pixelSize: 32
                font.weight: Font.Bold
                font.letterSpacing: 4
                color: Theme.palette.textPrimary
                selectionColor: Theme.palette.primary
                horizontalAlignment: TextEdit.AlignHCenter
                Layout.alignment: Qt.AlignHCenter
            }
            Rectangle {
                color: "white"
                radius: 12
                implicitWidth: 200
                implicitHeight: 200
                Layout.alignment: Qt.AlignHCenter
                QrCodeImage {
                    objectName: "google-device-code-qr"
                    anchors.fill: parent
                    anchors.margins: 12
                    text: dialog.model ? dialog.model.verificationUrl : ""
                }
            }
        }
        RowLayout {
            spacing: 8
            Layout.alignment: Qt.AlignRight
            Layout.rightMargin: 24
            Layout.bottomMargin: 20
            Button {
                id: cancelButton
                objectName: "google-device-code-cancel"
                flat: true
                text: l10n.messages.commonCancel
                onClicked: if (dialog.model) dialog.model.cancel()
            }
            Button {
                id: retryButton
                objectName: "google-device-code-retry"
                visible: dialog.model && dialog.model.expired
                highlighted: true
                text: l10n.messages.commonTryAgain
                onClicked: if (dialog.model) dialog.model.retry()
            }
        }
    }
}
