import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Theme

// Pairing another device: show this device's code, or enter the other's.
HubCardSurface {
    id: card
    signal showCode()
    signal enterCode()

    ColumnLayout {
        width: parent.width
        spacing: 14
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                width: 38; height: 38; radius: 19
                Layout.alignment: Qt.AlignTop
                color: Qt.rgba(Theme.palette.primary.r, Theme.palette.primary.g, Theme.palette.primary.b, 0.14)
                HubIcon { anchors.centerIn: parent; name: "devices"; size: 19; color: Theme.palette.primary }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "connections-pair-title"
                    text: l10n.messages.connectionsPairCta
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    wrapMode: Text.WordWrap
                    color: Theme.palette.textPrimary
                    Layout.fillWidth: true
                }
                Label {
                    text: l10n.messages.connectionsPairCtaBody
                    font.pixelSize: 13
                    wrapMode: Text.WordWrap
                    color: Theme.palette.textSecondary
                    Layout.fillWidth: true
                }
            }
        }
        // Side by side where they fit, else one below the other; a button
        // wider than the card takes its width and a second line.
        Flow {
            id: actions
            Layout.fillWidth: true
            spacing: 8
            Button {
                objectName: "connections-show-code"
                highlighted: true
                width: Math.min(implicitWidth, actions.width)
                wrapsLabel: true
                text: l10n.messages.connectionsShowCode
                onClicked: card.showCode()
            }
            Button {
                objectName: "connections-enter-code"
                width: Math.min(implicitWidth, actions.width)
                wrapsLabel: true
                text: l10n.messages.connectionsEnterCode
                onClicked: card.enterCode()
            }
        }
    }
}
