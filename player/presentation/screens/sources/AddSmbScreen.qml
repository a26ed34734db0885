import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Theme
import Tavro.Sources

// Connects an SMB share: a server found on the network or typed, sign-in, a
// share, then its folders.
SourcesPage {
    id: screen
    objectName: "add-smb-screen"
    heading: l10n.messages.filesSmbTitle
    // The account to sign in again or add folders to (the route's "account").
    property string account
    property AddSmbViewModel model: AddSmbViewModel { accountId: screen.account }
    onBack: model.back()

    ExperimentalNotice { objectName: "add-smb-experimental"; kind: "smb" }

    ColumnLayout {
        objectName: "smb-servers"
        visible: screen.model.step === 0
        Layout.fillWidth: true
        Label { text: l10n.messages.filesSmbServersHeading; font.bold: true }
        Label { objectName: "smb-searching"; visible: screen.model.searching; text: l10n.messages.filesSmbSearching }
        Repeater {
            model: screen.model.servers
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                objectName: "smb-server-" + modelData.name
                Layout.fillWidth: true
                text: modelData.name + "   " + modelData.host
                onClicked: screen.model.pickServer(index)
            }
        }
        Label { objectName: "smb-none-found"; visible: screen.model.noneFound; text: l10n.messages.filesSmbNoneFound }
        MenuSeparator { Layout.fillWidth: true }
        ItemDelegate {
            objectName: "smb-manual"
            Layout.fillWidth: true
            contentItem: ColumnLayout {
                Label { text: "\u270e  " + l10n.messages.filesSmbManualEntry; textFormat: Text.PlainText; font.bold: true }
                Label { text: l10n.messages.filesSmbManualHint; opacity: 0.75; wrapMode: Text.Wrap; Layout.fillWidth: true }
            }
            onClicked: screen.model.pickManual()
        }
    }

    ColumnLayout {
        objectName: "smb-login"
        visible: screen.model.step === 1
        Layout.fillWidth: true
        // The address takes the focus when the step opens, the user when the
        // address is locked.
        onVisibleChanged: if (visible) Qt.callLater(() => (screen.model.addressLocked ? userField : hostField).forceActiveFocus())
        Label { text: l10n.messages.filesSmbHostLabel }
        TextField {
            id: hostField
            objectName: "smb-host-field"; Layout.fillWidth: true; readOnly: screen.model.addressLocked
            text: screen.model.address; onTextEdited: screen.model.address = text
        }
        Label { text: l10n.messages.filesSmbPortLabel }
        TextField {
            objectName: "smb-port-field"; Layout.fillWidth: true; readOnly: screen.model.addressLocked
            placeholderText: "445"; inputMethodHints: Qt.ImhDigitsOnly
            text: screen.model.port; onTextEdited: screen.model.port = text
        }
        Label { text: l10n.messages.filesSmbUserLabel }
        TextField { id: userField; objectName: "smb-user-field"; Layout.fillWidth: true; text: screen.model.user; onTextEdited: screen.model.user = text }
        Label { text: l10n.messages.filesSmbPasswordLabel }
        TextField {
            objectName: "smb-password-field"; Layout.fillWidth: true; echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            text: screen.model.password; onTextEdited: screen.model.password = text
            onAccepted: if (screen.model.signInEnabled) screen.model.connect(false)
        }
        Label { text: l10n.messages.filesSmbDomainLabel }
        TextField { objectName: "smb-domain-field"; Layout.fillWidth: true; text: screen.model.domain; onTextEdited: screen.model.domain = text }
        Label {
            objectName: "smb-error"; visible: screen.model.problem.length > 0; text: screen.model.problem
            textFormat: Text.PlainText
            color: Theme.error; wrapMode: Text.Wrap; Layout.fillWidth: true
        }
        Button {
            objectName: "smb-connect-button"; highlighted: true; enabled: screen.model.signInEnabled
            text: screen.model.busy ? "\u2026" : l10n.messages.loginConnect
            onClicked: screen.model.connect(false)
        }
        Button {
            objectName: "smb-guest"; enabled: screen.model.signInEnabled; flat: true
            text: l10n.messages.filesSmbGuest; onClicked: screen.model.connect(true)
        }
    }

    ColumnLayout {
        objectName: "smb-shares"
        visible: screen.model.step === 2
        Layout.fillWidth: true
        Label { text: l10n.messages.filesSmbPickShare }
        Repeater {
            model: screen.model.shares
            delegate: ItemDelegate {
                required property string modelData
                objectName: "smb-share-" + modelData
                Layout.fillWidth: true
                text: modelData
                onClicked: screen.model.pickShare(modelData)
            }
        }
    }

    ColumnLayout {
        visible: screen.model.step === 3
        Layout.fillWidth: true
        Label { text: l10n.messages.filesWebDavPickFolders; wrapMode: Text.Wrap; Layout.fillWidth: true }
        FolderBrowser {
            objectName: "smb-folders"
            model: screen.model
            keyPrefix: "smb"
            problem: screen.model.problem
        }
        Button {
            objectName: "smb-save-button"; highlighted: true; enabled: screen.model.canSave
            text: screen.model.busy ? "\u2026" : l10n.messages.commonSave
            onClicked: screen.model.save()
        }
    }
}
