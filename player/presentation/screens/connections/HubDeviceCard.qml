import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Theme

// One other device of the sync group, with a menu that removes it.
HubCardSurface {
    id: card
    property var device: ({})
    signal removeRequested(string nodeId)
    leftPad: 14; topPad: 12; rightPad: 4; bottomPad: 14

    ColumnLayout {
        width: parent.width
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Rectangle {
                width: 38; height: 38; radius: 19
                color: Theme.palette.surfaceHigh
                border.width: 1
                border.color: Qt.rgba(Theme.palette.primary.r, Theme.palette.primary.g, Theme.palette.primary.b, 0.45)
                HubIcon {
                    anchors.centerIn: parent
                    name: card.device.icon || "devices"
                    size: 18
                    color: Theme.palette.textSecondary
                }
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "connections-device-menu-" + (card.device.nodeId || "")
                padding: 8
                contentItem: HubIcon { name: "more"; size: 20; color: Theme.palette.textTertiary }
                onClicked: menu.open()
                Menu {
                    id: menu
                    MenuItem {
                        objectName: "remove-peer-" + (card.device.nodeId || "")
                        height: 48
                        text: l10n.messages.pairedDevicesRemovePeerButton
                        onTriggered: card.removeRequested(card.device.nodeId)
                    }
                }
            }
        }
        Label {
            objectName: "hub-device-name"
            Layout.topMargin: 10
            Layout.fillWidth: true
            Layout.rightMargin: 10
            text: card.device.name || ""
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            color: Theme.palette.textPrimary
        }
        Label {
            objectName: "hub-device-meta"
            Layout.topMargin: 2
            Layout.fillWidth: true
            Layout.rightMargin: 10
            text: card.device.meta || ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            maximumLineCount: 2
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
            color: Theme.palette.textSecondary
        }
    }
}
