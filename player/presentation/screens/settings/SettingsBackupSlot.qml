import QtQuick

// Where the settings screen shows the backup section
// ("settings-backup-section"); empty until that view is part of the app.
Item {
    objectName: "settings-backup-slot"
    implicitHeight: 0
}
