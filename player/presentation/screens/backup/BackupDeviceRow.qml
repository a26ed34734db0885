import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Theme

// One device of a backup under "Manage backup": its name and when it last
// backed up; this device carries a "This device" chip unless its name already
// says so, every other device a Remove button keyed `removeKey`.
RowLayout {
    id: row
    // name, subtitle, thisDevice, chip
    required property var device
    property string removeKey
    property bool busy: false
    signal removeRequested()
    spacing: 12
    Layout.fillWidth: true

    ColumnLayout {
        spacing: 2
        Layout.fillWidth: true
        Label { text: row.device.name; textFormat: Text.PlainText; Layout.fillWidth: true; elide: Text.ElideRight }
        Label {
            text: row.device.subtitle
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.palette.textSecondary
            Layout.fillWidth: true
        }
    }
    Label {
        visible: row.device.chip
        text: l10n.messages.backupThisDevice
        font.pixelSize: 12
        color: Theme.palette.textSecondary
    }
    Button {
        objectName: row.removeKey
        visible: !row.device.thisDevice
        enabled: !row.busy
        flat: true
        text: l10n.messages.commonRemove
        ToolTip.text: l10n.messages.commonRemove
        onClicked: row.removeRequested()
    }
}
