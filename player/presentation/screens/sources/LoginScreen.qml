import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tavro.Sources
import Tavro.Theme
import Tavro.Toast
import Vitreon

// Adds an own server (the route's "account": signs that account in again):
// pairing by claim code or QR code, or the server's address with a password
// and, when the account asks for it, a one-time code. The advanced settings
// hold the peer link's relay.
Page {
    id: screen
    objectName: "login-screen"
    property string account
    property LoginViewModel model: LoginViewModel { account: screen.account }
    readonly property bool compact: height < 700
    readonly property bool canGoBack: model.canGoBack
    readonly property bool adding: account.length > 0 || canGoBack
    readonly property bool overlayOpen: settingsOpen || model.scannerOpen
    property bool settingsOpen: false
    property bool passwordHidden: true
    readonly property color errorRed: "#F04D4D"

    function openSettings() {
        settingsOpen = true
        Qt.callLater(() => closeSettingsButton.forceActiveFocus())
    }
    function closeSettings() {
        settingsOpen = false
        Qt.callLater(() => screen.focusForm())
    }
    function focusForm() {
        if (model.totpPending && model.direct) totpField.forceActiveFocus()
        else if (model.direct) urlField.forceActiveFocus()
        else if (model.claimCodeOffered) claimField.forceActiveFocus()
        else if (tabs.count > 0) tabs.itemAt(0).forceActiveFocus()
    }
    Component.onCompleted: Qt.callLater(focusForm)

    Connections {
        target: screen.model
        function onToastRequested(message, kind) { if (screen.Toaster.controller) screen.Toaster.show(message, kind) }
        function onStorageDialogRequested() { screen.model.showStorageDialog(screen) }
        function onTotpPendingChanged() {}
    }
    // The code field takes the focus whenever a one-time code is asked for.
    property bool totpShown: model.direct && model.totpPending
    onTotpShownChanged: if (totpShown) Qt.callLater(() => totpField.forceActiveFocus())

    // Escape closes what lies over the form; otherwise it goes on to the
    // navigator, which leaves the page as on every other page.
    Keys.onEscapePressed: event => {
        if (settingsOpen) closeSettings()
        else if (model.scannerOpen) model.closeScanner()
        else event.accepted = false
    }

    background: Rectangle {
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0.0; color: Theme.palette.background }
            GradientStop { position: 0.55; color: "#0F172A" }
            GradientStop { position: 1.0; color: "#0A0F1D" }
        }
        rotation: 0
        Rectangle {
            width: 200; height: 200; radius: 100
            x: parent.width - 120; y: -80
            color: Theme.palette.primary; opacity: 0.12
        }
        Rectangle {
            width: 250; height: 250; radius: 125
            x: -120; y: parent.height - 130
            color: Theme.palette.primary; opacity: 0.08
        }
    }

    ToolButton {
        objectName: "login-back"
        visible: screen.canGoBack
        enabled: !screen.overlayOpen
        focusPolicy: screen.overlayOpen ? Qt.NoFocus : Qt.StrongFocus
        z: 2
        x: 12; y: 12
        text: "\u2039"
        font.pixelSize: 26
        palette.buttonText: "white"
        onClicked: screen.model.back()
    }

    Flickable {
        id: scroll
        objectName: "login-scroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, content.implicitHeight + 64)
        clip: true
        enabled: !screen.overlayOpen
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            objectName: "login-content"
            width: Math.min(380, scroll.width - 32)
            x: (scroll.width - width) / 2
            y: Math.max(32, (scroll.contentHeight - implicitHeight) / 2)
            spacing: screen.compact ? 12 : 18
            opacity: 0
            Component.onCompleted: entrance.start()
            ParallelAnimation {
                id: entrance
                NumberAnimation { target: content; property: "opacity"; from: 0; to: 1; duration: Motion.reduced ? 0 : 600; easing.type: Easing.OutQuad }
                NumberAnimation {
                    target: slide; property: "y"; from: content.implicitHeight * 0.05; to: 0
                    duration: Motion.reduced ? 0 : 600; easing.type: Easing.OutCubic
                }
            }
            transform: Translate { id: slide }

            // ---- brand
            Rectangle {
                objectName: "login-brand-mark"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: screen.compact ? 56 : 64
                implicitHeight: implicitWidth
                radius: 16
                gradient: Gradient {
                    GradientStop { position: 0; color: Theme.palette.primary }
                    GradientStop { position: 1; color: Theme.palette.primaryFocus }
                }
                Label {
                    anchors.centerIn: parent
                    text: "\u25B6"
                    color: "white"
                    font.pixelSize: parent.width * 0.4
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                Label {
                    objectName: "login-title"
                    text: screen.adding ? l10n.messages.loginAddServerTitle : "Tavro Player"
                    font.pixelSize: screen.compact ? 22 : 26
                    font.bold: true
                    color: Theme.palette.textPrimary
                }
                ChannelBadge { Layout.alignment: Qt.AlignVCenter }
            }
            Label {
                objectName: "login-tagline"
                Layout.alignment: Qt.AlignHCenter
                text: l10n.messages.loginTagline
                color: Theme.palette.textSecondary
            }

            // ---- the card
            GlassModalSurface {
                objectName: "login-card"
                Layout.fillWidth: true
                implicitHeight: card.implicitHeight + 40
                radius: 20

                ColumnLayout {
                    id: card
                    x: 20; y: 20
                    width: parent.width - 40
                    spacing: 14

                    RowLayout {
                        Layout.fillWidth: true
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                text: l10n.messages.loginConnectTitle
                                font.pixelSize: 18
                                font.bold: true
                                color: Theme.palette.textPrimary
                            }
                            Label {
                                objectName: "login-subtitle"
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                text: screen.model.direct ? l10n.messages.loginDirectSubtitle : l10n.messages.loginPairSubtitle
                                color: Theme.palette.textSecondary
                                font.pixelSize: 12
                            }
                        }
                        ToolButton {
                            objectName: "login-settings-button"
                            text: "\u2699"
                            font.pixelSize: 18
                            ToolTip.visible: hovered
                            ToolTip.text: l10n.messages.loginNetworkSettingsTooltip
                            Accessible.name: l10n.messages.loginNetworkSettingsTooltip
                            onClicked: screen.openSettings()
                        }
                    }

                    // ---- tabs
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Repeater {
                            id: tabs
                            model: [
                                { key: "login-tab-pair", direct: false, label: l10n.messages.loginQuickPair, icon: "\u25A3" },
                                { key: "login-tab-direct", direct: true, label: l10n.messages.loginDirectServer, icon: "\u2630" }
                            ]
                            delegate: T.Button {
                                id: tab
                                required property var modelData
                                objectName: modelData.key
                                readonly property bool chosen: screen.model.direct === modelData.direct
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                implicitHeight: 40
                                enabled: !screen.model.busy
                                text: modelData.icon + "  " + modelData.label
                                onClicked: {
                                    screen.model.chooseDirect(modelData.direct)
                                    Qt.callLater(screen.focusForm)
                                }
                                Keys.onReturnPressed: clicked()
                                Keys.onEnterPressed: clicked()
                                background: Rectangle {
                                    radius: 10
                                    color: tab.chosen ? Theme.palette.primary : "transparent"
                                    border.width: tab.chosen ? 0 : 1
                                    border.color: Theme.palette.border
                                    Behavior on color { ColorAnimation { duration: Motion.reduced ? 0 : 180 } }
                                    FocusRing { radius: 10; shown: tab.visualFocus }
                                }
                                contentItem: Label {
                                    text: tab.text
                                    textFormat: Text.PlainText
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    color: tab.chosen ? "white" : Theme.palette.textPrimary
                                    opacity: tab.enabled ? 1 : 0.5
                                }
                            }
                        }
                    }

                    // ---- pairing
                    ColumnLayout {
                        visible: !screen.model.direct
                        Layout.fillWidth: true
                        spacing: 12
                        // Without a relay service a claim code cannot be
                        // looked up: said here instead of failing later.
                        Rectangle {
                            objectName: "login-no-pairing-service"
                            visible: !screen.model.claimCodeOffered
                            Layout.fillWidth: true
                            implicitHeight: noPairingLabel.implicitHeight + 20
                            radius: 10
                            color: Qt.alpha(Theme.palette.primary, 0.12)
                            Label {
                                id: noPairingLabel
                                anchors.fill: parent
                                anchors.margins: 10
                                wrapMode: Text.Wrap
                                text: l10n.messages.loginNoPairingService
                                color: Theme.palette.textPrimary
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            TextField {
                                id: claimField
                                objectName: "claim-code-field"
                                Layout.fillWidth: true
                                enabled: !screen.model.busy && screen.model.claimCodeOffered
                                placeholderText: "ABC123"
                                horizontalAlignment: Text.AlignHCenter
                                font.pixelSize: 24
                                font.letterSpacing: 6
                                inputMethodHints: Qt.ImhPreferUppercase | Qt.ImhNoPredictiveText
                                text: screen.model.claimCode
                                onTextEdited: {
                                    const at = cursorPosition
                                    screen.model.claimCode = text
                                    if (text !== screen.model.claimCode) text = screen.model.claimCode
                                    cursorPosition = Math.min(at, text.length)
                                }
                                onAccepted: screen.model.submitClaimCode()
                            }
                            ToolButton {
                                objectName: "claim-paste-button"
                                enabled: !screen.model.busy && screen.model.claimCodeOffered
                                text: "\u21E9"
                                font.pixelSize: 18
                                ToolTip.visible: hovered
                                ToolTip.text: l10n.messages.loginPasteClaimCode
                                Accessible.name: l10n.messages.loginPasteClaimCode
                                onClicked: screen.model.paste()
                            }
                        }
                        Button {
                            objectName: "scan-qr-button"
                            visible: screen.model.scannerAvailable
                            enabled: !screen.model.busy
                            Layout.fillWidth: true
                            flat: true
                            text: "\u25A3  " + l10n.messages.loginScanQrWithCamera
                            onClicked: screen.model.openScanner()
                        }
                        Rectangle {
                            objectName: "login-step-box"
                            visible: screen.model.stepText.length > 0
                            Layout.fillWidth: true
                            implicitHeight: stepLabel.implicitHeight + 20
                            radius: 10
                            color: Qt.alpha(Theme.palette.primary, 0.12)
                            Label {
                                id: stepLabel
                                objectName: "login-step-text"
                                anchors.fill: parent
                                anchors.margins: 10
                                wrapMode: Text.Wrap
                                text: screen.model.stepText
                                textFormat: Text.PlainText
                                color: Theme.palette.primary
                            }
                        }
                        ErrorBox {
                            objectName: "login-pair-error"
                            text: screen.model.pairErrorText
                        }
                        Button {
                            objectName: "login-connect-button"
                            Layout.fillWidth: true
                            highlighted: true
                            enabled: !screen.model.busy && screen.model.claimCodeOffered
                            text: screen.model.busy ? "" : "\u2197  " + l10n.messages.loginConnect
                            onClicked: screen.model.submitClaimCode()
                            BusyIndicator {
                                anchors.centerIn: parent
                                height: parent.height * 0.6
                                width: height
                                visible: screen.model.busy
                                running: visible
                            }
                        }
                    }

                    // ---- direct form
                    ColumnLayout {
                        objectName: "login-direct-form"
                        visible: screen.model.direct && !screen.model.totpPending
                        Layout.fillWidth: true
                        spacing: 8
                        Label { text: l10n.messages.loginServerUrlLabel; color: Theme.palette.textSecondary }
                        TextField {
                            id: urlField
                            objectName: "server-url-field"
                            Layout.fillWidth: true
                            enabled: !screen.model.busy
                            placeholderText: "https://media.example.org"
                            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                            text: screen.model.serverUrl
                            onTextEdited: screen.model.serverUrl = text
                            onAccepted: userField.forceActiveFocus()
                            KeyNavigation.tab: userField
                        }
                        FieldError { objectName: "server-url-error"; text: screen.model.urlError }
                        Label { text: l10n.messages.loginUsernameLabel; color: Theme.palette.textSecondary }
                        TextField {
                            id: userField
                            objectName: "username-field"
                            Layout.fillWidth: true
                            enabled: !screen.model.busy
                            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                            text: screen.model.username
                            onTextEdited: screen.model.username = text
                            onAccepted: passwordField.forceActiveFocus()
                            KeyNavigation.tab: passwordField
                        }
                        FieldError { objectName: "username-error"; text: screen.model.usernameError }
                        Label { text: l10n.messages.loginPasswordLabel; color: Theme.palette.textSecondary }
                        RowLayout {
                            Layout.fillWidth: true
                            TextField {
                                id: passwordField
                                objectName: "password-field"
                                Layout.fillWidth: true
                                enabled: !screen.model.busy
                                echoMode: screen.passwordHidden ? TextInput.Password : TextInput.Normal
                                passwordCharacter: "\u2022"
                                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                                text: screen.model.password
                                onTextEdited: screen.model.password = text
                                onAccepted: screen.model.signIn()
                            }
                            ToolButton {
                                objectName: "password-toggle"
                                text: screen.passwordHidden ? "\u25C9" : "\u25CE"
                                onClicked: screen.passwordHidden = !screen.passwordHidden
                            }
                        }
                        FieldError { objectName: "password-error"; text: screen.model.passwordError }
                        ErrorBox {
                            objectName: "login-direct-error"
                            text: screen.model.directErrorText
                        }
                        Button {
                            objectName: "login-sign-in-button"
                            Layout.fillWidth: true
                            highlighted: true
                            enabled: !screen.model.busy
                            text: screen.model.busy ? "" : l10n.messages.loginSignIn + "  \u2192"
                            onClicked: screen.model.signIn()
                            BusyIndicator {
                                anchors.centerIn: parent
                                height: parent.height * 0.6
                                width: height
                                visible: screen.model.busy
                                running: visible
                            }
                        }
                    }

                    // ---- one-time code
                    ColumnLayout {
                        objectName: "login-totp-form"
                        visible: screen.model.direct && screen.model.totpPending
                        Layout.fillWidth: true
                        spacing: 8
                        Label {
                            text: l10n.messages.loginTotpTitle
                            font.pixelSize: 16
                            font.bold: true
                            color: Theme.palette.textPrimary
                        }
                        Label {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: l10n.messages.loginTotpBody
                            color: Theme.palette.textSecondary
                        }
                        TextField {
                            id: totpField
                            objectName: "totp-code-field"
                            Layout.fillWidth: true
                            enabled: !screen.model.busy
                            horizontalAlignment: Text.AlignHCenter
                            placeholderText: l10n.messages.loginTotpCodeLabel
                            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
                            text: screen.model.totpCode
                            onTextEdited: screen.model.totpCode = text
                            onAccepted: screen.model.submitTotp()
                        }
                        ErrorBox {
                            objectName: "login-totp-error"
                            text: screen.model.errorText
                        }
                        Button {
                            objectName: "totp-verify-button"
                            Layout.fillWidth: true
                            highlighted: true
                            enabled: !screen.model.busy
                            text: l10n.messages.loginTotpVerify
                            onClicked: screen.model.submitTotp()
                        }
                        Button {
                            objectName: "totp-back-button"
                            flat: true
                            enabled: !screen.model.busy
                            text: l10n.messages.commonBack
                            onClicked: screen.model.totpBack()
                        }
                    }
                }
            }

            // ---- the other ways in
            ColumnLayout {
                visible: screen.account.length === 0
                Layout.alignment: Qt.AlignHCenter
                spacing: 0
                ConnectOtherServerButton {
                    Layout.alignment: Qt.AlignHCenter
                    model: screen.model
                }
                RestoreFromBackupButton {
                    visible: screen.model.restoreOffered
                    Layout.alignment: Qt.AlignHCenter
                    onOpen: (location) => screen.model.open(location)
                }
                RestoreFromICloudButton {
                    Layout.alignment: Qt.AlignHCenter
                    onOpen: (location) => screen.model.open(location)
                }
                ShowHiddenSourcesButton {
                    Layout.alignment: Qt.AlignHCenter
                }
            }

            // ---- footer
            Row {
                objectName: "login-footer"
                Layout.alignment: Qt.AlignHCenter
                spacing: 6
                Rectangle {
                    objectName: "login-footer-dot"
                    visible: screen.model.p2pInitialised
                    anchors.verticalCenter: parent.verticalCenter
                    width: 6; height: 6; radius: 3
                    color: screen.model.relayConnected ? "#12C68B" : "#E8722C"
                }
                Label {
                    objectName: "login-footer-p2p"
                    visible: screen.model.p2pInitialised
                    text: (screen.model.relayConnected ? l10n.messages.loginP2pReady : l10n.messages.loginP2pConnecting)
                          + (screen.model.encryptedShown ? "  \u2022  " : "")
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.palette.textTertiary
                }
                // A small lock before the words.
                Item {
                    visible: screen.model.encryptedShown
                    width: 9; height: 11
                    anchors.verticalCenter: parent.verticalCenter
                    Rectangle {
                        x: 1.5; y: 0; width: 6; height: 7; radius: 3
                        color: "transparent"
                        border.width: 1.2
                        border.color: Theme.palette.textTertiary
                    }
                    Rectangle { x: 0; y: 4.5; width: 9; height: 6.5; radius: 1.5; color: Theme.palette.textTertiary }
                }
                Label {
                    objectName: "login-footer-encrypted"
                    visible: screen.model.encryptedShown
                    text: l10n.messages.loginEncrypted
                    font.pixelSize: 11
                    color: Theme.palette.textTertiary
                }
            }
        }
    }

    // ---- QR scanner
    Rectangle {
        objectName: "qr-scanner-overlay"
        anchors.fill: parent
        visible: screen.model.scannerOpen
        color: Qt.rgba(0, 0, 0, 0.9)
        z: 5
        MouseArea { anchors.fill: parent }
        ToolButton {
            objectName: "qr-scanner-close"
            x: 12; y: 12
            text: "\u2715"
            palette.buttonText: "white"
            onClicked: screen.model.closeScanner()
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 20
            text: l10n.messages.loginScanQrCode
            color: "white"
            font.pixelSize: 18
            font.bold: true
        }
        Rectangle {
            id: viewfinder
            objectName: "qr-viewfinder"
            anchors.centerIn: parent
            width: Math.min(300, parent.width - 48)
            height: width
            radius: 16
            color: "black"
            border.width: 2
            border.color: Theme.palette.primary
        }
        Label {
            anchors.top: viewfinder.bottom
            anchors.topMargin: 16
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(320, parent.width - 48)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: l10n.messages.loginScanQrInstructions
            color: "white"
        }
    }

    // ---- advanced settings
    Rectangle {
        objectName: "advanced-settings-overlay"
        anchors.fill: parent
        visible: screen.settingsOpen
        color: Qt.rgba(0, 0, 0, 0.7)
        z: 5
        MouseArea {
            anchors.fill: parent
            onClicked: screen.closeSettings()
        }
        FocusScope {
            id: settingsScope
            anchors.centerIn: parent
            width: Math.min(400, parent.width - 32)
            height: panel.implicitHeight + 40
            focus: screen.settingsOpen
            Keys.onEscapePressed: event => { screen.closeSettings(); event.accepted = true }
            MouseArea { anchors.fill: parent }  // taps on the panel do nothing
            // Solid under the glass: the card beneath must not show through.
            Rectangle {
                anchors.fill: parent
                radius: 20
                color: Theme.palette.surfaceHigh
            }
            GlassModalSurface {
                objectName: "advanced-settings-panel"
                anchors.fill: parent
                radius: 20
                ColumnLayout {
                    id: panel
                    x: 20; y: 20
                    width: parent.width - 40
                    spacing: 10
                    RowLayout {
                        Layout.fillWidth: true
                        Label { text: "\u2699"; font.pixelSize: 18; color: Theme.palette.textPrimary }
                        Label {
                            Layout.fillWidth: true
                            text: l10n.messages.loginAdvancedSettings
                            font.pixelSize: 17
                            font.bold: true
                            color: Theme.palette.textPrimary
                        }
                        ToolButton {
                            id: closeSettingsButton
                            objectName: "advanced-close"
                            text: "\u2715"
                            ToolTip.visible: hovered
                            ToolTip.text: l10n.messages.loginCloseAdvancedSettings
                            Accessible.name: l10n.messages.loginCloseAdvancedSettings
                            onClicked: screen.closeSettings()
                            FocusRing { radius: 8; shown: closeSettingsButton.visualFocus }
                        }
                    }
                    Label { text: l10n.messages.loginRelayUrlLabel; color: Theme.palette.textSecondary }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: help.implicitHeight + 16
                        radius: 8
                        color: Qt.alpha(Theme.palette.primary, 0.1)
                        Label {
                            id: help
                            anchors.fill: parent
                            anchors.margins: 8
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            text: l10n.messages.loginRelayUrlHelp
                            color: Theme.palette.textSecondary
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        TextField {
                            objectName: "relay-url-field"
                            Layout.fillWidth: true
                            placeholderText: screen.model.defaultRelayUrl
                            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                            text: screen.model.relayUrl
                            onTextEdited: screen.model.relayUrl = text
                        }
                        ToolButton {
                            objectName: "relay-reset"
                            visible: screen.model.relayUrl !== screen.model.defaultRelayUrl
                            text: "\u21BA"
                            ToolTip.visible: hovered
                            ToolTip.text: l10n.messages.loginRelayResetTooltip
                            Accessible.name: l10n.messages.loginRelayResetTooltip
                            onClicked: screen.model.resetRelay()
                        }
                    }
                    Label {
                        objectName: "relay-custom-line"
                        visible: screen.model.customRelay
                        text: "\u24D8  " + l10n.messages.loginRelayCustomInUse
                        textFormat: Text.PlainText
                        color: Theme.palette.primary
                        font.pixelSize: 12
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignRight
                        Button {
                            objectName: "relay-cancel"
                            flat: true
                            text: l10n.messages.commonCancel
                            onClicked: screen.closeSettings()
                        }
                        Button {
                            objectName: "relay-save"
                            highlighted: true
                            text: l10n.messages.commonSave
                            onClicked: {
                                screen.model.saveRelay()
                                screen.closeSettings()
                            }
                        }
                    }
                }
            }
        }
    }

    component ErrorBox: Rectangle {
        property alias text: errorLabel.text
        visible: errorLabel.text.length > 0
        Layout.fillWidth: true
        implicitHeight: errorLabel.implicitHeight + 20
        radius: 10
        color: Qt.alpha(screen.errorRed, 0.12)
        Label {
            id: errorLabel
            textFormat: Text.PlainText
            anchors.fill: parent
            anchors.margins: 10
            wrapMode: Text.Wrap
            color: screen.errorRed
        }
    }
    component FieldError: Label {
        textFormat: Text.PlainText
        visible: text.length > 0
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: screen.errorRed
    }
}
