import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Controls
import Tavro.Sources
import Tavro.Theme

// Connects a bucket of an S3-compatible store: provider, location, keys and
// addressing style; then the bucket's folders.
SourcesPage {
    id: screen
    objectName: "add-s3-screen"
    heading: l10n.messages.filesS3Title
    // The account to sign in again or add folders to (the route's "account").
    property string account
    property AddS3ViewModel model: AddS3ViewModel { accountId: screen.account }
    onBack: model.back()
    // Once connected, the folders' heading comes into view.
    readonly property bool connected: model.connected
    onConnectedChanged: if (connected) Qt.callLater(screen.scrollIntoView, foldersHeading)

    BusyIndicator { visible: screen.model.loading; running: visible; Layout.alignment: Qt.AlignHCenter }

    ColumnLayout {
        visible: !screen.model.loading
        Layout.fillWidth: true
        spacing: 8
        ExperimentalNotice { objectName: "add-s3-experimental"; kind: "s3" }
        Label { text: l10n.messages.filesS3Provider; color: Theme.palette.textSecondary }
        AppSelect {
            objectName: "s3-provider"
            enabled: !screen.model.locationLocked
            semanticLabel: l10n.messages.filesS3Provider
            items: [
                { value: 0, label: "Amazon S3", key: "s3-provider-aws" },
                { value: 1, label: "Backblaze B2", key: "s3-provider-backblazeB2" },
                { value: 2, label: "Cloudflare R2", key: "s3-provider-cloudflareR2" },
                { value: 3, label: "Wasabi", key: "s3-provider-wasabi" },
                { value: 4, label: l10n.messages.filesS3ProviderOther, key: "s3-provider-other" }
            ]
            value: screen.model.preset
            onChangedTo: (value) => screen.model.choosePreset(value)
        }
        component Field: ColumnLayout {
            property alias label: caption.text
            property alias field: input
            property string key
            property string value
            property bool locked
            signal edited(string text)
            Layout.fillWidth: true
            spacing: 2
            Label { id: caption; textFormat: Text.PlainText }
            TextField {
                id: input
                objectName: parent.key
                Layout.fillWidth: true
                readOnly: parent.locked
                text: parent.value
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                onTextEdited: parent.edited(text)
            }
        }
        Field {
            visible: screen.model.preset === 4
            label: l10n.messages.filesS3Endpoint; key: "s3-endpoint"; value: screen.model.endpoint
            locked: screen.model.locationLocked
            onEdited: (t) => screen.model.endpoint = t
            Component.onCompleted: field.placeholderText = "https://minio.local:9000"
        }
        Field {
            visible: screen.model.preset === 2
            label: l10n.messages.filesS3AccountId; key: "s3-account-id"; value: screen.model.accountIdField
            locked: screen.model.locationLocked
            onEdited: (t) => screen.model.accountIdField = t
        }
        Field {
            visible: screen.model.preset !== 2
            label: l10n.messages.filesS3Region; key: "s3-region"; value: screen.model.region
            locked: screen.model.locationLocked
            onEdited: (t) => screen.model.region = t
        }
        Field {
            label: l10n.messages.filesS3Bucket; key: "s3-bucket"; value: screen.model.bucket
            locked: screen.model.locationLocked
            onEdited: (t) => screen.model.bucket = t
        }
        Field {
            label: l10n.messages.filesS3Prefix; key: "s3-prefix"; value: screen.model.prefix
            locked: screen.model.locationLocked
            onEdited: (t) => screen.model.prefix = t
        }
        Field {
            label: l10n.messages.filesS3AccessKey; key: "s3-access-key"; value: screen.model.accessKey
            locked: screen.model.keysLocked
            onEdited: (t) => screen.model.accessKey = t
        }
        Field {
            label: l10n.messages.filesS3SecretKey; key: "s3-secret-key"; value: screen.model.secretKey
            locked: screen.model.keysLocked
            onEdited: (t) => screen.model.secretKey = t
            Component.onCompleted: {
                field.echoMode = TextInput.Password
                field.passwordCharacter = "\u2022"
            }
        }
        Switch {
            objectName: "s3-style"
            text: l10n.messages.filesS3PathStyle
            enabled: !screen.model.locationLocked
            checked: screen.model.pathStyle
            onToggled: screen.model.pathStyle = checked
        }
        Label {
            objectName: "s3-error"
            visible: !screen.model.connected && screen.model.error.length > 0
            text: screen.model.error
            textFormat: Text.PlainText
            color: Theme.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Button {
            objectName: "s3-connect"
            visible: !screen.model.connected
            highlighted: true
            enabled: screen.model.canConnect
            text: screen.model.busy ? "\u2026" : l10n.messages.loginConnect
            onClicked: screen.model.connect()
        }
        Label {
            id: foldersHeading
            objectName: "s3-folders-heading"
            visible: screen.model.connected
            text: l10n.messages.filesWebDavPickFolders
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        FolderBrowser {
            objectName: "s3-folder-picker"
            visible: screen.model.connected
            model: screen.model
            keyPrefix: "s3"
            location: screen.model.folderPath
            problem: screen.model.connected ? screen.model.error : ""
        }
        Button {
            objectName: "s3-save"
            visible: screen.model.connected
            highlighted: true
            enabled: screen.model.canSave
            text: screen.model.busy ? "\u2026" : l10n.messages.commonSave
            onClicked: screen.model.save()
        }
    }
}
