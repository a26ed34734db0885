// "Remote control": the remote-control rows in a card of their own.
import QtQuick
import Tavro.Settings
import Tavro.Settings.Sections

SettingsSection {
    objectName: "remote-control-section"
    title: l10n.messages.settingsRemoteControlSection
    RemoteControlRows {}
}
