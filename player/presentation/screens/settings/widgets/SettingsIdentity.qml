// The account header: the avatar, the user's name ("Signed in" without one)
// and an optional detail such as the server's address.
import QtQuick
import QtQuick.Layouts
import Tavro.Settings
import Tavro.Theme

RowLayout {
    id: identity

    property string name: ""
    property string detail: ""

    Layout.fillWidth: true
    spacing: 12

    SettingsAvatar {
        name: identity.name
        size: 38
        fill: Qt.rgba(1, 1, 1, 0.06)
        borderColor: Qt.rgba(1, 1, 1, 0.08)
        borderWidth: 1
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text {
            objectName: "settings-identity-name"
            Layout.fillWidth: true
            text: identity.name !== "" ? identity.name : l10n.messages.settingsIdentitySignedIn
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.palette.textPrimary
        }
        Text {
            objectName: "settings-identity-detail"
            visible: identity.detail !== ""
            Layout.fillWidth: true
            text: identity.detail
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.text.bodySmall.font
            color: Theme.palette.textSecondary
        }
    }
}
