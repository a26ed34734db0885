import QtQuick
import QtQuick.Layouts
import Tavro.Settings.Sections

// The playback pane's body: video, skipping and remote control.
SettingsScrolledBody {
    UserSettingsModel { id: prefs }
    PlaybackVideoSection { Layout.fillWidth: true; preferences: prefs }
    PlaybackSkippingSection { Layout.fillWidth: true; Layout.topMargin: 22; preferences: prefs }
    RemoteControlSection { Layout.fillWidth: true; Layout.topMargin: 22 }
}
