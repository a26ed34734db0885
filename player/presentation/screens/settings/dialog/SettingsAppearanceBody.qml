import QtQuick
import QtQuick.Layouts
import Tavro.Settings.Sections

// The appearance pane's body (the pane's title stands for the section's).
SettingsScrolledBody {
    AppearanceSettingsSection { Layout.fillWidth: true; showTitle: false }
}
