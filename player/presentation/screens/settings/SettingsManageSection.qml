import QtQuick
import Tavro.Foundation
import Tavro.Settings
import Tavro.Settings.Sections

// "Manage" on the settings screen: Diagnostics with how the active source is
// reached, then the remote-control and update rows.
SettingsSection {
    id: section
    property string connectionLabel: ""
    property color connectionColor: "transparent"

    objectName: "settings-manage-section"
    title: l10n.messages.settingsManageSection

    SettingsRow {
        objectName: "settings-diagnostics-row"
        kind: "navigation"
        title: l10n.messages.settingsDiagnostics
        subtitle: section.connectionLabel
        hasStatus: true
        statusColor: section.connectionColor
        tapAction: () => {
            const router = section.InheritedScope.inherited.router
            if (router) router.push("/settings/diagnostics")
        }
    }
    RemoteControlRows {}
    UpdateRows {}
}
