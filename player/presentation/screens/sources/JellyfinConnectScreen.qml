import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Sources
import Tavro.Theme

// Adds a Jellyfin server, or signs an account in again (the route's
// "account"): the address, then a Quick Connect code or a password.
SourcesPage {
    id: screen
    objectName: "jellyfin-connect-screen"
    heading: l10n.messages.sourcesJellyfinConnectTitle
    property string account
    property JellyfinConnectViewModel model: JellyfinConnectViewModel { account: screen.account }
    readonly property string stage: model.stage
    onBack: model.back()

    // The field or button that takes the focus when a stage comes into view.
    function focusStage() {
        if (stage === "address") urlField.forceActiveFocus()
        else if (stage === "password") userField.forceActiveFocus()
        else if (stage === "expired") newCodeButton.forceActiveFocus()
        else if (stage === "code") usePasswordButton.forceActiveFocus()
    }
    onStageChanged: Qt.callLater(focusStage)
    Component.onCompleted: Qt.callLater(focusStage)

    BusyIndicator {
        objectName: "jellyfin-progress"
        visible: screen.stage === "checking" || screen.stage === "signedIn"
        running: visible
        Layout.alignment: Qt.AlignHCenter
    }

    // ---- address
    Label {
        visible: screen.stage === "address"
        text: l10n.messages.sourcesServerAddressLabel
    }
    TextField {
        id: urlField
        objectName: "jellyfin-url-field"
        visible: screen.stage === "address"
        Layout.fillWidth: true
        placeholderText: "http://192.168.1.20:8096"
        inputMethodHints: Qt.ImhUrlCharactersOnly
        text: screen.model.address
        onTextEdited: screen.model.address = text
        onAccepted: screen.model.submitAddress()
    }

    // ---- password
    Label {
        visible: screen.stage === "password"
        text: l10n.messages.loginUsernameLabel
    }
    TextField {
        id: userField
        objectName: "jellyfin-username-field"
        visible: screen.stage === "password"
        Layout.fillWidth: true
        text: screen.model.userName
        onTextEdited: screen.model.userName = text
        onAccepted: passwordField.forceActiveFocus()
    }
    Label {
        visible: screen.stage === "password"
        text: l10n.messages.loginPasswordLabel
    }
    TextField {
        id: passwordField
        objectName: "jellyfin-password-field"
        visible: screen.stage === "password"
        Layout.fillWidth: true
        echoMode: TextInput.Password
        passwordCharacter: "\u2022"
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
        text: screen.model.password
        onTextEdited: screen.model.password = text
        onAccepted: screen.model.submitPassword()
    }

    // ---- Quick Connect
    Label {
        objectName: "jellyfin-quick-connect-hint"
        visible: screen.stage === "code" || screen.stage === "expired"
        text: screen.stage === "expired" ? l10n.messages.sourcesJellyfinCodeExpired
                                         : l10n.messages.sourcesJellyfinApproveCode
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    TextEdit {
        objectName: "jellyfin-quick-connect-code"
        visible: screen.stage === "code"
        text: screen.model.code
        readOnly: true
        selectByMouse: true
        color: Theme.palette.textPrimary
        font.pixelSize: 40
        font.weight: Font.DemiBold
        font.letterSpacing: 8
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }

    // The problem of the address or password stage.
    Label {
        objectName: "jellyfin-error"
        visible: text.length > 0 && (screen.stage === "address" || screen.stage === "password")
        text: screen.model.problem
        textFormat: Text.PlainText
        color: Theme.error
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    Button {
        objectName: "jellyfin-continue-button"
        visible: screen.stage === "address"
        highlighted: true
        text: l10n.messages.commonContinue
        onClicked: screen.model.submitAddress()
    }
    Button {
        objectName: "jellyfin-sign-in-button"
        visible: screen.stage === "password"
        highlighted: true
        text: l10n.messages.loginSignIn
        onClicked: screen.model.submitPassword()
    }
    Button {
        objectName: "jellyfin-use-quick-connect-button"
        visible: screen.stage === "password" && screen.model.quickConnectAvailable
        flat: true
        text: l10n.messages.sourcesJellyfinUseQuickConnect
        onClicked: screen.model.startQuickConnect()
    }
    Button {
        id: newCodeButton
        objectName: "jellyfin-new-code-button"
        visible: screen.stage === "expired"
        highlighted: true
        text: l10n.messages.sourcesJellyfinNewCode
        Layout.alignment: Qt.AlignHCenter
        onClicked: screen.model.startQuickConnect()
    }
    Button {
        id: usePasswordButton
        objectName: "jellyfin-use-password-button"
        visible: screen.stage === "code" || screen.stage === "expired"
        flat: true
        text: l10n.messages.sourcesJellyfinUsePassword
        Layout.alignment: Qt.AlignHCenter
        onClicked: screen.model.usePassword()
    }
}
