import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Theme
import Vitreon

// "Manage backup": a row that shows or hides the device list and the rarer
// actions below it; collapsed whenever it is built.
ColumnLayout {
    id: disclosure
    objectName: "backup-manage-disclosure"
    property int count: 0
    property bool expanded: false
    default property alias content: body.data
    spacing: 0

    ItemDelegate {
        objectName: "backup-manage"
        Layout.fillWidth: true
        Accessible.role: Accessible.Button
        Accessible.name: l10n.messages.backupManage
        Accessible.description: disclosure.expanded ? "expanded" : "collapsed"
        contentItem: RowLayout {
            spacing: 12
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Label { text: l10n.messages.backupManage; font.weight: Font.DemiBold; Layout.fillWidth: true }
                Label {
                    text: l10n.messages.backupManageDevices(disclosure.count)
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.palette.textSecondary
                    Layout.fillWidth: true
                }
            }
            Label {
                text: "\u2304"
                font.pixelSize: 18
                color: Theme.palette.textSecondary
                rotation: disclosure.expanded ? 180 : 0
                Behavior on rotation { enabled: !Motion.reduced; NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
            }
        }
        onClicked: disclosure.expanded = !disclosure.expanded
    }
    Item {
        Layout.fillWidth: true
        clip: true
        implicitHeight: disclosure.expanded ? body.implicitHeight : 0
        Behavior on implicitHeight { enabled: !Motion.reduced; NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
        ColumnLayout {
            id: body
            objectName: "backup-manage-body"
            visible: disclosure.expanded || parent.implicitHeight > 0
            width: parent.width
            spacing: 8
        }
    }
}
