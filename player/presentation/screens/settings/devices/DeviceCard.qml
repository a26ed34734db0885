import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Theme
import "qrc:/tavro/video_controls"

// One of the server's devices: its platform, name and status; when it was
// last seen and added; and, unless revoked already, the revoke button. The
// whole card of a device that is not revoked revokes too.
ItemDelegate {
    id: card
    objectName: "device-card-" + device.id
    property var device
    property color errorColor: "#F04D4D"
    readonly property bool revoked: device.revoked === true
    readonly property color statusColor: device.status === "revoked" ? errorColor
                                         : device.status === "active" ? "#12C68B" : Theme.palette.textSecondary
    signal revoke()

    hoverEnabled: !revoked
    focusPolicy: revoked ? Qt.NoFocus : Qt.StrongFocus
    padding: 16
    onClicked: if (!revoked) revoke()
    Keys.onReturnPressed: if (!revoked) revoke()
    Keys.onEnterPressed: if (!revoked) revoke()

    background: Rectangle {
        radius: 12
        color: Theme.palette.surface
        border.width: card.visualFocus ? 2 : 1
        border.color: card.visualFocus ? Theme.palette.primary : Theme.palette.border
    }

    contentItem: ColumnLayout {
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                implicitWidth: 40
                implicitHeight: 40
                radius: 8
                color: card.revoked ? Qt.rgba(Theme.palette.surfaceHighest.r, Theme.palette.surfaceHighest.g, Theme.palette.surfaceHighest.b, 0.5)
                                    : Qt.rgba(Theme.palette.primary.r, Theme.palette.primary.g, Theme.palette.primary.b, 0.15)
                Glyph {
                    anchors.centerIn: parent
                    width: 24; height: 24
                    name: card.device.icon
                    color: card.revoked ? Theme.palette.textSecondary : Theme.palette.primary
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    objectName: "device-name-" + card.device.id
                    Layout.fillWidth: true
                    text: card.device.name
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: card.revoked ? Theme.palette.textSecondary : Theme.palette.textPrimary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Label {
                    text: card.device.platform
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.palette.textSecondary
                }
            }
            Rectangle {
                objectName: "device-status-" + card.device.id
                radius: 12
                implicitWidth: status.implicitWidth + 20
                implicitHeight: status.implicitHeight + 8
                color: Qt.rgba(card.statusColor.r, card.statusColor.g, card.statusColor.b, 0.15)
                Label {
                    id: status
                    anchors.centerIn: parent
                    text: card.device.statusText
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: card.statusColor
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.palette.divider }
        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            Info { glyph: "schedule"; label: l10n.messages.settingsDevicesLastSeen; value: card.device.lastSeen }
            Info { glyph: "calendar"; label: l10n.messages.settingsDevicesAdded; value: card.device.added }
        }
        Button {
            objectName: "device-revoke-" + card.device.id
            visible: !card.revoked
            Layout.fillWidth: true
            Layout.topMargin: 4
            flat: true
            text: l10n.messages.settingsDevicesRevokeTitle
            onClicked: card.revoke()
            contentItem: Row {
                spacing: 8
                Item { width: Math.max(0, (parent.width - revokeGlyph.width - revokeLabel.implicitWidth - 8) / 2); height: 1 }
                Glyph { id: revokeGlyph; width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter; name: "block"; color: card.errorColor }
                Label {
                    id: revokeLabel
                    anchors.verticalCenter: parent.verticalCenter
                    text: l10n.messages.settingsDevicesRevokeTitle
                    color: card.errorColor
                    font.weight: Font.DemiBold
                }
            }
            background: Rectangle {
                radius: 8
                color: "transparent"
                border.width: parent.visualFocus ? 2 : 1
                border.color: Qt.rgba(card.errorColor.r, card.errorColor.g, card.errorColor.b, parent.visualFocus ? 1 : 0.5)
            }
        }
    }

    // An icon, then a small label over its value.
    component Info: RowLayout {
        id: info
        property string glyph
        property string label
        property string value
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        spacing: 8
        Glyph { width: 16; height: 16; name: info.glyph; color: Theme.palette.textSecondary }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label { text: info.label; textFormat: Text.PlainText; font.pixelSize: 11; color: Theme.palette.textSecondary }
            Label {
                Layout.fillWidth: true
                text: info.value
                textFormat: Text.PlainText
                font.weight: Font.Medium
                color: Theme.palette.textPrimary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
