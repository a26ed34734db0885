import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Pairing
import Tavro.Qr
import Tavro.Sources
import Tavro.Theme
import "qrc:/tavro/video_controls"

// What the pair-device sheet shows: the title, the steps, a failure banner,
// and either this device's offer (code and QR code) or the field for the
// other device's code.
Flickable {
    id: body
    objectName: "pair-sheet"
    property PairDeviceSheetModel model

    implicitWidth: 420
    implicitHeight: Math.min(column.implicitHeight + 48, 640)
    contentHeight: column.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    ColumnLayout {
        id: column
        x: 24; y: 24
        width: body.width - 48
        spacing: 16

        Label {
            objectName: "pair-sheet-title"
            text: l10n.messages.connectionsPairCta
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.palette.textPrimary
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "pair-sheet-steps"
            text: body.model.mode !== "show" ? l10n.messages.pairedDevicesEnterSteps
                : body.model.codesAvailable ? l10n.messages.pairedDevicesShowSteps
                : l10n.messages.pairedDevicesShowStepsNoRelay
            font.pixelSize: 14
            color: Theme.palette.textSecondary
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Rectangle {
            objectName: "pair-failure-banner"
            visible: body.model.failure !== ""
            radius: 12
            color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.16)
            Layout.fillWidth: true
            implicitHeight: failureText.implicitHeight + 24
            Label {
                id: failureText
                x: 14; y: 12
                width: parent.width - 28
                text: body.model.failure === "offer" ? l10n.messages.pairedDevicesOfferFailed
                    : body.model.failure === "noRelay" ? l10n.messages.pairedDevicesNoRelayCode
                    : body.model.failure === "wrongCodes" ? l10n.messages.pairedDevicesOfferWithdrawnWrongCodes
                    : l10n.messages.pairedDevicesPairingFailed
                color: Theme.palette.textPrimary
                wrapMode: Text.WordWrap
            }
        }

        // Show mode.
        BusyIndicator {
            objectName: "pair-offer-progress"
            visible: body.model.mode === "show" && !body.model.hasOffer && body.model.busy
            running: visible
            Layout.alignment: Qt.AlignHCenter
        }
        Button {
            objectName: "pair-show-code-button"
            visible: body.model.mode === "show" && !body.model.hasOffer && !body.model.busy
            highlighted: true
            text: l10n.messages.pairedDevicesShowCodeButton
            onClicked: body.model.startOffer()
            Layout.alignment: Qt.AlignHCenter
        }
        ColumnLayout {
            visible: body.model.mode === "show" && body.model.hasOffer
            spacing: 14
            Layout.fillWidth: true
            Label {
                objectName: "pair-offer-instructions"
                text: body.model.offerCode !== "" ? l10n.messages.pairedDevicesActiveOfferInstructions
                    : body.model.codesAvailable ? l10n.messages.pairedDevicesQrOnlyInstructions
                    : l10n.messages.pairedDevicesNoRelayQrOnly
                horizontalAlignment: Text.AlignHCenter
                color: Theme.palette.textSecondary
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            TextEdit {
                objectName: "pair-active-code"
                visible: body.model.offerCode !== ""
                text: body.model.offerCode
                readOnly: true
                selectByMouse: true
                font.pixelSize: 30
                font.weight: Font.Bold
                font.letterSpacing: 2
                color: Theme.palette.textPrimary
                selectionColor: Theme.palette.primary
                Layout.alignment: Qt.AlignHCenter
            }
            Rectangle {
                objectName: "pair-active-qr"
                color: "white"
                radius: 12
                implicitWidth: 220
                implicitHeight: 220
                Layout.alignment: Qt.AlignHCenter
                QrCodeImage {
                    objectName: "pair-active-qr-image"
                    anchors.fill: parent
                    anchors.margins: 12
                    text: body.model.offerQr
                }
            }
            Button {
                objectName: "pair-cancel-offer-button"
                flat: true
                text: "\u2715  " + l10n.messages.pairedDevicesCancelOfferButton
                onClicked: body.model.closeRequested()
                Layout.alignment: Qt.AlignHCenter
            }
        }

        // Enter mode.
        Label {
            objectName: "pair-no-relay-notice"
            visible: body.model.mode === "enter" && !body.model.codesAvailable && body.model.failure === ""
            text: l10n.messages.pairedDevicesNoRelayCode
            color: Theme.palette.textPrimary
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        RowLayout {
            visible: body.model.mode === "enter"
            spacing: 10
            Layout.fillWidth: true
            TextField {
                id: codeField
                objectName: "pair-code-input"
                placeholderText: l10n.messages.pairedDevicesCodeInputLabel
                inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
                font.capitalization: Font.AllUppercase
                focus: body.model.mode === "enter"
                enabled: body.model.codesAvailable
                Layout.fillWidth: true
                onAccepted: if (!body.model.busy) body.model.submitCode(text)
                Component.onCompleted: if (body.model.mode === "enter") Qt.callLater(forceActiveFocus)
            }
            Button {
                objectName: "pair-submit-code-button"
                highlighted: true
                enabled: !body.model.busy && body.model.codesAvailable
                text: l10n.messages.pairedDevicesSubmitCodeButton
                onClicked: body.model.submitCode(codeField.text)
            }
        }
        BusyIndicator {
            objectName: "pair-submit-progress"
            visible: body.model.mode === "enter" && body.model.busy
            running: visible
            Layout.alignment: Qt.AlignHCenter
        }
        Button {
            objectName: "pair-scan-qr-button"
            visible: body.model.mode === "enter" && body.model.qrScanSupported
            enabled: !body.model.busy
            text: l10n.messages.pairedDevicesScanQrButton
            onClicked: body.model.openScanner()
            Layout.alignment: Qt.AlignHCenter
        }
    }

    QrScannerSheet {
        title: l10n.messages.pairedDevicesScanQrButton
        keyPrefix: "pair-scanner"
        visible: body.model.scannerOpen
        onCloseRequested: body.model.closeScanner()
    }

    Connections {
        target: body.model
        function onCodeAccepted() { codeField.clear() }
    }
}
