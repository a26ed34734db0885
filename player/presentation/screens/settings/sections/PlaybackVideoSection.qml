// "Video": the default quality, the subtitle size, the statistics overlay,
// and a retry row after the preferences failed to load. The default quality
// waits for the preferences (dimmed, no value); the other two rows work on
// their own settings.
import QtQuick
import Tavro.Settings
import Tavro.Settings.Sections
import Tavro.Theme

SettingsSection {
    id: section
    // The host's user settings (UserSettingsModel).
    required property var preferences

    objectName: "playback-video-section"
    title: l10n.messages.settingsVideoSection

    SettingsRow {
        id: qualityRow
        objectName: "default-quality-row"
        kind: "select"
        title: l10n.messages.settingsDefaultQualityTitle
        subtitle: l10n.messages.settingsDefaultQualitySubtitle
        value: section.preferences.loaded ? section.preferences.defaultQualityText : ""
        tapAction: section.preferences.loaded ? () => section.preferences.pickQuality(qualityRow) : null
    }
    SubtitleSizeSettingsRow {}
    SettingsRow {
        objectName: "stats-overlay-switch"
        kind: "toggle"
        title: l10n.messages.settingsStatsOverlayTitle
        subtitle: l10n.messages.settingsStatsOverlaySubtitle
        switchValue: stats.on
        changeAction: (on) => stats.set(on)
        StatsOverlayRowModel { id: stats }
    }
    SettingsRow {
        objectName: "settings-retry-row"
        visible: section.preferences.loadFailed
        kind: "action"
        title: l10n.messages.settingsPreferencesLoadFailedTitle
        subtitle: l10n.messages.settingsPreferencesLoadFailedSubtitle
        trailing: Component {
            Text {
                text: l10n.messages.commonRetry
                font.weight: Font.DemiBold
                color: Theme.palette.primary
            }
        }
        tapAction: () => section.preferences.retry()
    }
}
