import QtQuick
import QtQuick.Layouts
import Tavro.Settings.Sections

// The about pane's body.
SettingsScrolledBody {
    AboutSettingsSection { Layout.fillWidth: true }
}
