// The interface language: the chosen language's own name, or "System
// default"; a tap opens the language picker.
import QtQuick
import Tavro.Settings
import Tavro.Settings.Sections

SettingsRow {
    id: row
    property LanguageRowModel model: LanguageRowModel {}

    objectName: "language-row"
    kind: "select"
    title: l10n.messages.settingsLanguageTitle
    subtitle: l10n.messages.settingsLanguageSubtitle
    value: model.value
    tapAction: () => row.model.pick(row)
}
