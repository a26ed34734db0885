import QtQuick
import QtQuick.Layouts

// The backup pane's body.
SettingsScrolledBody {
    SettingsBackupSlot { Layout.fillWidth: true }
}
