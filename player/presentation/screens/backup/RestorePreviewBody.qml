import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Theme

// What a restore would bring back: the counts, the devices it comes from,
// the devices that could not be read, and Back and Restore.
ColumnLayout {
    id: body
    objectName: "restore-preview"
    property bool empty
    property string summary
    property string devices
    property string unreadable
    property bool busy
    property string failure
    signal backRequested()
    signal restoreRequested()
    spacing: 12

    Component.onCompleted: Qt.callLater(() => backButton.forceActiveFocus())

    Rectangle {
        objectName: body.empty ? "restore-icon-empty" : "restore-icon-done"
        Layout.alignment: Qt.AlignHCenter
        width: 40; height: 40; radius: 20
        color: "transparent"
        border.color: Theme.palette.primary
        border.width: 3
        Label {
            anchors.centerIn: parent
            text: body.empty ? "\u2715" : "\u2713"
            color: Theme.palette.primary
            font.pixelSize: 20
            font.bold: true
        }
    }
    Label {
        objectName: "restore-summary"
        text: body.summary
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Label {
        objectName: "restore-devices"
        visible: body.devices.length > 0
        text: body.devices
        textFormat: Text.PlainText
        color: Theme.palette.textSecondary
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Label {
        objectName: "restore-unreadable"
        visible: body.unreadable.length > 0
        text: body.unreadable
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Label {
        objectName: body.empty ? "restore-nothing" : "restore-merge-note"
        text: body.empty ? l10n.messages.restoreNothingToApply : l10n.messages.backupRestoreMergeNote
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Label {
        objectName: "restore-error"
        visible: body.failure.length > 0
        text: body.failure
        textFormat: Text.PlainText
        color: Theme.error
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    RowLayout {
        Layout.alignment: Qt.AlignRight
        spacing: 8
        Button {
            id: backButton
            objectName: "restore-back-button"
            flat: true
            text: l10n.messages.commonBack
            enabled: !body.busy
            onClicked: body.backRequested()
        }
        Button {
            objectName: "restore-confirm-button"
            visible: !body.empty
            highlighted: true
            enabled: !body.busy
            text: body.busy ? "" : l10n.messages.backupRestoreConfirm
            Layout.preferredWidth: Math.max(implicitWidth, 120)
            onClicked: body.restoreRequested()
            BusyIndicator {
                anchors.centerIn: parent
                width: 18; height: 18
                visible: body.busy
                running: visible
            }
        }
    }
}
