// The theme: one tile per preset offered here, each a miniature of that
// preset's own colours; choosing one sets it (again, when it is the current).
import QtQuick
import QtQuick.Layouts
import Tavro.Settings
import Tavro.Settings.Sections

ColumnLayout {
    id: row
    property ThemePresetRowModel model: ThemePresetRowModel {}

    objectName: "theme-preset-settings-row"
    Layout.fillWidth: true
    spacing: 0

    SettingsGridHeading {
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 14
        title: l10n.messages.settingsThemeTitle
        subtitle: l10n.messages.settingsThemeSubtitle
    }
    SettingsChoiceGrid {
        objectName: "theme-preset-row"
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.bottomMargin: 14
        label: l10n.messages.settingsThemeTitle
        columns: 4
        layout: "stacked"
        selectedValue: row.model.selected
        changeAction: (value) => row.model.choose(value)
        choices: row.model.choices.map(c => Object.assign({ preview: presetPreview }, c))
    }
    Component { id: presetPreview; ThemePresetPreview {} }
}
