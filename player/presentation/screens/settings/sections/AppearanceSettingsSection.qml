// Appearance: the theme, the glass material where it is offered, and the
// interface language. Titled only where the host asks for it (the settings
// screen); the dialog's pane has its own heading.
import QtQuick
import Tavro.Settings
import Tavro.Settings.Sections

SettingsSection {
    property bool showTitle: true

    objectName: "appearance-settings-section"
    title: showTitle ? l10n.messages.settingsAppearanceSection : ""

    ThemePresetSettingsRow {}
    GlassMaterialSettingsRow {}
    LanguageSettingsRow {}
}
