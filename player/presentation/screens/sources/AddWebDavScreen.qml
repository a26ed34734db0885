import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Sources
import Tavro.Theme

// Connects a WebDAV server: address, user and password, then its folders.
SourcesPage {
    id: screen
    objectName: "add-webdav-screen"
    heading: l10n.messages.filesWebDavTitle
    // The account to sign in again or add folders to (the route's "account").
    property string account
    property AddWebDavViewModel model: AddWebDavViewModel { account: screen.account }
    onBack: model.back()
    // Once connected, the folders' heading comes into view.
    readonly property bool connected: model.connected
    onConnectedChanged: if (connected) Qt.callLater(screen.scrollIntoView, foldersHeading)

    ExperimentalNotice { objectName: "add-webdav-experimental"; kind: "webdav" }
    Label { text: l10n.messages.sourcesServerAddressLabel }
    TextField {
        objectName: "webdav-url-field"
        Layout.fillWidth: true
        placeholderText: "https://nas.local:5006/dav"
        inputMethodHints: Qt.ImhUrlCharactersOnly
        enabled: !screen.model.connected && !screen.model.busy
        text: screen.model.address
        onTextEdited: screen.model.address = text
        focus: true
    }
    Label { text: l10n.messages.filesWebDavUserLabel }
    TextField {
        objectName: "webdav-user-field"
        Layout.fillWidth: true
        enabled: !screen.model.connected && !screen.model.busy
        text: screen.model.user
        onTextEdited: screen.model.user = text
    }
    Label { text: l10n.messages.filesWebDavPasswordLabel }
    TextField {
        objectName: "webdav-password-field"
        Layout.fillWidth: true
        echoMode: TextInput.Password
        passwordCharacter: "\u2022"
        enabled: !screen.model.connected && !screen.model.busy
        text: screen.model.password
        onTextEdited: screen.model.password = text
        onAccepted: if (!screen.model.connected) screen.model.connect()
    }
    Label {
        objectName: "webdav-error"
        visible: !screen.model.connected && screen.model.problem.length > 0
        text: screen.model.problem
        textFormat: Text.PlainText
        color: Theme.error
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Button {
        objectName: "webdav-connect-button"
        visible: !screen.model.connected
        highlighted: true
        enabled: !screen.model.busy
        text: screen.model.busy ? "\u2026" : l10n.messages.loginConnect
        onClicked: screen.model.connect()
    }
    Label {
        id: foldersHeading
        objectName: "webdav-folders-heading"
        visible: screen.model.connected
        text: l10n.messages.filesWebDavPickFolders
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    FolderBrowser {
        objectName: "webdav-folder-picker"
        visible: screen.model.connected
        model: screen.model
        keyPrefix: "webdav"
        location: screen.model.folderPath
        problem: screen.model.connected ? screen.model.problem : ""
    }
    Button {
        objectName: "webdav-save-button"
        visible: screen.model.connected
        highlighted: true
        enabled: screen.model.canSave
        text: screen.model.busy ? "\u2026" : l10n.messages.commonSave
        onClicked: screen.model.save()
    }
}
