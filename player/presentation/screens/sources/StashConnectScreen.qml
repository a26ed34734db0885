import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Sources
import Tavro.Theme

// Adds a Stash server by its address and, when it asks for a login, its API
// key; or connects an account again (the route's "account"), starting from
// its stored address. A stored key is never shown.
SourcesPage {
    id: screen
    objectName: "stash-connect-screen"
    heading: l10n.messages.sourcesStashConnectTitle
    property string account
    property StashConnectViewModel model: StashConnectViewModel { account: screen.account }
    onBack: model.back()
    Component.onCompleted: Qt.callLater(() => urlField.forceActiveFocus())

    Label { text: l10n.messages.sourcesServerAddressLabel }
    TextField {
        id: urlField
        objectName: "stash-url-field"
        Layout.fillWidth: true
        placeholderText: "http://192.168.1.20:9999"
        inputMethodHints: Qt.ImhUrlCharactersOnly
        enabled: !screen.model.busy
        text: screen.model.address
        onTextEdited: screen.model.address = text
        onAccepted: keyField.forceActiveFocus()
    }

    Label { text: l10n.messages.sourcesStashKeyLabel }
    TextField {
        id: keyField
        objectName: "stash-key-field"
        Layout.fillWidth: true
        echoMode: TextInput.Password
        passwordCharacter: "\u2022"
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        enabled: !screen.model.busy
        text: screen.model.key
        onTextEdited: screen.model.key = text
        onAccepted: screen.model.connectServer()
    }

    Label {
        objectName: "stash-error"
        visible: text.length > 0
        text: screen.model.problem
        textFormat: Text.PlainText
        color: Theme.error
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    Button {
        objectName: "stash-connect-button"
        highlighted: true
        enabled: !screen.model.busy
        text: screen.model.busy ? "" : l10n.messages.loginConnect
        Layout.preferredWidth: Math.max(implicitWidth, 120)
        onClicked: screen.model.connectServer()
        BusyIndicator {
            objectName: "stash-connect-progress"
            anchors.centerIn: parent
            height: parent.height - 12
            width: height
            visible: screen.model.busy
            running: visible
        }
    }
}
