// "Skipping": intros and credits, and commercials. Without the preferences
// both switches wait (dimmed) showing the stored defaults, off and on.
import QtQuick
import Tavro.Settings
import Tavro.Settings.Sections

SettingsSection {
    id: section
    // The host's user settings (UserSettingsModel).
    required property var preferences

    objectName: "playback-skipping-section"
    title: l10n.messages.settingsPlaybackSkippingSection
    footer: l10n.messages.settingsAutoSkipFooter

    SettingsRow {
        objectName: "auto-skip-segments-switch"
        kind: "toggle"
        title: l10n.messages.settingsAutoSkipTitle
        switchValue: section.preferences.autoSkipSegments
        changeAction: section.preferences.loaded ? (on) => section.preferences.setAutoSkipSegments(on) : null
    }
    SettingsRow {
        objectName: "auto-skip-commercials-switch"
        kind: "toggle"
        title: l10n.messages.settingsAutoSkipCommercialsTitle
        switchValue: section.preferences.autoSkipCommercials
        changeAction: section.preferences.loaded ? (on) => section.preferences.setAutoSkipCommercials(on) : null
    }
}
