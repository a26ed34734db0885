// About: the product line with the running version, the update card, and
// the "Updates" section with the track picker and the check row.
import QtQuick
import QtQuick.Layouts
import Tavro.Settings
import Tavro.Settings.Sections
import Tavro.Settings.Update
import Tavro.Theme

ColumnLayout {
    id: section
    property UpdateRowsModel model: UpdateRowsModel {}

    objectName: "about-settings-section"
    Layout.fillWidth: true
    spacing: 18

    Text {
        objectName: "about-app-name"
        Layout.fillWidth: true
        text: section.model.appName
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.text.titleMedium.font
        color: Theme.palette.textPrimary
    }
    UpdateCard { Layout.fillWidth: true }
    SettingsSection {
        objectName: "updates-section"
        title: l10n.messages.settingsUpdatesSection
        UpdateRows { model: section.model }
    }
}
