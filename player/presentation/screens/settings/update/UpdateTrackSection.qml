import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Settings.Update
import Tavro.Theme
import Vitreon
import "qrc:/tavro/video_controls"

// The release track picker: the tracks the host's updater offers, the chosen
// one marked, a warning when the running build is less stable than the
// choice, and the host's instructions for a switch the user finishes. Shows
// nothing when no track is offered.
ColumnLayout {
    id: section
    // The live state unless a view gives its own (the gallery).
    property var model: live
    UpdateViewModel { id: live }

    objectName: "update-track-section"
    visible: model.trackOptions.length > 0
    spacing: 6

    Label {
        text: l10n.messages.settingsReleaseTrackTitle
        font.pixelSize: 15
        font.weight: Font.DemiBold
    }
    Repeater {
        model: section.model.trackOptions
        FocusHighlight {
            objectName: "update-track-option-" + modelData.track
            Layout.fillWidth: true
            borderRadius: 8
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData.name
            Accessible.checked: modelData.selected
            onActivated: section.model.selectTrack(modelData.track)
            TapHandler { onTapped: parent.activated() }
            RowLayout {
                width: parent ? parent.width : 0
                spacing: 10
                Glyph {
                    width: 20; height: 20
                    name: modelData.selected ? "check-circle" : "circle"
                    color: modelData.selected ? Theme.palette.primary : Theme.palette.textTertiary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        text: modelData.name
                        textFormat: Text.PlainText
                        color: modelData.selected ? Theme.palette.textPrimary : Theme.palette.textSecondary
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: modelData.description
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.palette.textTertiary
                    }
                }
            }
        }
    }
    Label {
        objectName: "update-track-downgrade"
        visible: text !== ""
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: section.model.downgradeNotice
        textFormat: Text.PlainText
        color: Theme.palette.textSecondary
    }
    Rectangle {
        objectName: "update-track-instructions"
        visible: section.model.trackNotice !== ""
        Layout.fillWidth: true
        implicitHeight: instructions.implicitHeight + 20
        radius: 8
        color: Qt.rgba(1, 1, 1, 0.04)
        border.color: Theme.palette.border
        ColumnLayout {
            id: instructions
            x: 10; y: 10
            width: parent.width - 20
            TextEdit {
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                text: section.model.trackNotice
                color: Theme.palette.textSecondary
            }
            Label {
                objectName: "update-track-link"
                visible: section.model.trackUrl !== ""
                text: section.model.trackUrl
                textFormat: Text.PlainText
                font.underline: true
                color: Theme.palette.primary
                TapHandler { onTapped: section.model.openLink(section.model.trackUrl) }
            }
        }
    }
}
