import QtQuick
import QtQuick.Controls

// The way from a sign-in screen to "/backup/restore", for a device that has
// been in a backup before; the screen that places it opens the location.
Button {
    objectName: "restore-from-backup"
    flat: true
    text: l10n.messages.backupRestoreTitle
    signal open(string location)
    onClicked: open("/backup/restore")
}
