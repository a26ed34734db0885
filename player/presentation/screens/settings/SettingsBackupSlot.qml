import QtQuick
import Tavro.Backup

// Where the settings screen and the dialog's backup pane show the backup
// section ("settings-backup-section").
Item {
    objectName: "settings-backup-slot"
    implicitHeight: section.implicitHeight

    BackupSection {
        id: section
        width: parent.width
    }
}
