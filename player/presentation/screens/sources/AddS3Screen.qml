import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Sources

// Connects a bucket of an S3-compatible store: provider, location, keys and
// addressing style; then the bucket's folders.
SourcesPage {
    id: screen
    objectName: "add-s3-screen"
    heading: l10n.messages.filesS3Title
    property AddS3ViewModel model: AddS3ViewModel {}
    onBack: model.back()

    BusyIndicator { visible: screen.model.loading; running: visible; Layout.alignment: Qt.AlignHCenter }

    ColumnLayout {
        visible: !screen.model.loading
        Layout.fillWidth: true
        spacing: 8
        ExperimentalNotice { objectName: "add-s3-experimental" }
        Label { text: l10n.messages.filesS3Provider; opacity: 0.7 }
        ComboBox {
            objectName: "s3-provider"
            Layout.fillWidth: true
            enabled: !screen.model.locationLocked
            model: ["Amazon S3", "Backblaze B2", "Cloudflare R2", "Wasabi", l10n.messages.filesS3ProviderOther]
            currentIndex: screen.model.preset
            onActivated: (i) => screen.model.choosePreset(i)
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
            Label { id: caption }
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
            Component.onCompleted: field.echoMode = TextInput.Password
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
            color: "#ff8a80"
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
