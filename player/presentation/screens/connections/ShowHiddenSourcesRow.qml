import QtQuick
import QtQuick.Controls
import Tavro.Theme

// Reveals the PIN-protected servers (through the unlock page) or locks them
// again.
ItemDelegate {
    id: row
    objectName: "show-hidden-sources"
    property var model
    readonly property bool unlocked: row.model ? row.model.unlocked : false
    width: parent ? parent.width : implicitWidth
    contentItem: Row {
        spacing: 10
        HubIcon {
            name: row.unlocked ? "lock" : "visibility"
            size: 18
            color: Theme.palette.textSecondary
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            objectName: "show-hidden-sources-label"
            text: row.unlocked ? l10n.messages.navLockNow : l10n.messages.navShowHiddenServers
            color: Theme.palette.textSecondary
            font.pixelSize: 14
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    onClicked: if (row.model) row.model.toggleHidden()
}
