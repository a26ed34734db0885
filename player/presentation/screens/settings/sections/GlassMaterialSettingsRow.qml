// The glass material (liquid or frosted), only where the liquid material is
// offered; nothing, and no space, elsewhere.
import QtQuick
import QtQuick.Layouts
import Tavro.Settings
import Tavro.Settings.Sections
import Tavro.Theme

ColumnLayout {
    id: row
    property GlassMaterialRowModel model: GlassMaterialRowModel {}

    objectName: "glass-material-settings-row"
    visible: model.offered
    Layout.fillWidth: true
    spacing: 0

    SettingsGridHeading {
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 14
        title: l10n.messages.settingsMaterialTitle
    }
    SettingsChoiceGrid {
        objectName: "glass-material-row"
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.bottomMargin: 14
        label: l10n.messages.settingsMaterialTitle
        columns: 2
        layout: "inline"
        selectedValue: row.model.selected
        changeAction: (value) => row.model.choose(value)
        choices: row.model.choices.map(c => Object.assign({ preview: c.value === "liquid" ? liquidPreview : frostedPreview }, c))
    }
    Component {
        id: liquidPreview
        // A diagonal gradient from the accent at the top left to the
        // brightest surface at the bottom right.
        Item {
            clip: true
            Rectangle {
                anchors.centerIn: parent
                width: parent.width * 1.5
                height: parent.height * 1.5
                rotation: -45
                gradient: Gradient {
                    GradientStop { position: 0; color: Theme.palette.primary }
                    GradientStop { position: 1; color: Theme.palette.surfaceBright }
                }
            }
            Rectangle {
                anchors.centerIn: parent
                width: 28; height: 14; radius: 7
                color: Qt.rgba(Theme.palette.textPrimary.r, Theme.palette.textPrimary.g, Theme.palette.textPrimary.b, 0.35)
            }
        }
    }
    Component {
        id: frostedPreview
        Rectangle {
            radius: 8
            color: Theme.palette.surfaceHigh
            Rectangle {
                anchors.centerIn: parent
                width: 28; height: 14; radius: 7
                color: Theme.palette.surfaceBright
            }
        }
    }
}
