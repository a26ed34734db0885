// Whether other devices may control this one, with the registration status
// of all own servers under it; a retry row while a registration failed. The
// switch shows on and waits until the stored value has loaded.
import QtQuick
import Tavro.Settings
import Tavro.Settings.Sections

SettingsRowGroup {
    id: rows
    property RemoteControlRowsModel model: RemoteControlRowsModel {}

    objectName: "remote-control-rows"

    SettingsRow {
        objectName: "remote-control-enabled-switch"
        kind: "toggle"
        title: l10n.messages.settingsRemoteControlTitle
        subtitle: rows.model.status
        switchValue: rows.model.on
        changeAction: rows.model.loaded ? (on) => rows.model.setControllable(on) : null
    }
    SettingsRow {
        objectName: "remote-control-retry-row"
        visible: rows.model.registrationFailed
        kind: "action"
        title: l10n.messages.settingsRetryRegistrationTitle
        subtitle: l10n.messages.settingsRetryRegistrationSubtitle
        tapAction: () => rows.model.retryRegistration()
    }
}
