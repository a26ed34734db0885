import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Connections
import Tavro.Theme

// The hub's first card: this device, its name and how it is doing.
HubCardSurface {
    id: card
    objectName: "connections-this-device"
    property ConnectionsHubModel model
    leftPad: 18; topPad: 18; rightPad: 18; bottomPad: 18

    RowLayout {
        width: parent.width
        spacing: 16
        ThisDeviceNode {
            size: 56
            icon: card.model ? card.model.thisDeviceIcon : ""
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                text: l10n.messages.connectionsThisDevice.toUpperCase()
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                font.letterSpacing: 1.2
                color: Theme.palette.textTertiary
            }
            Label {
                objectName: "connections-this-device-name"
                text: card.model ? card.model.thisDeviceName : ""
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                color: Theme.palette.textPrimary
                Layout.fillWidth: true
            }
            Label {
                objectName: "connections-this-device-status"
                visible: text !== ""
                text: card.model ? card.model.statusLine : ""
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.palette.textSecondary
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
        }
    }
}
