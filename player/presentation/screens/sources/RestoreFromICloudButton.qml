import QtQuick
import QtQuick.Controls
import Tavro.Sources
import "qrc:/tavro/video_controls"

// "Restore from iCloud", shown only while iCloud holds a backup this device
// could restore; it opens the restore screen on its iCloud search. The screen
// that places it opens the location.
Button {
    id: button
    objectName: "restore-from-icloud"
    flat: true
    text: l10n.messages.restoreFromICloud
    visible: availability.available
    signal open(string location)
    contentItem: Row {
        spacing: 6
        Glyph {
            width: 18; height: 18
            anchors.verticalCenter: parent.verticalCenter
            name: "cloud-download"
            color: label.color
        }
        Label {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            font: button.font
        }
    }
    onClicked: open("/backup/restore?store=icloud")

    ICloudRestoreAvailability { id: availability }
}
