import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Theme
import "hub_colours.js" as HubColours

// One server account: monogram, name, kind and host or server count, status
// and flag chips; tapping opens the account.
HubCardSurface {
    id: card
    property var server: ({})
    tappable: true
    leftPad: 14; topPad: 14; rightPad: 14; bottomPad: 14

    RowLayout {
        width: parent.width
        spacing: 14
        ServerMonogram {
            kind: card.server.kind || ""
            letter: card.server.letter || ""
            Layout.alignment: Qt.AlignTop
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "hub-server-name"
                text: card.server.name || ""
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                color: Theme.palette.textPrimary
                Layout.fillWidth: true
            }
            Label {
                objectName: "hub-server-meta"
                text: card.server.secondLine || ""
                textFormat: Text.PlainText
                font.pixelSize: 13
                // The kind and a host name, or a server count: a long one
                // takes a second line before the rest elides.
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Theme.palette.textSecondary
                Layout.fillWidth: true
            }
            Flow {
                Layout.fillWidth: true
                Layout.topMargin: 6
                spacing: 6
                Repeater {
                    model: card.server.chips || []
                    HubChip {
                        objectName: "hub-chip"
                        label: modelData.label
                        hasDot: modelData.dot !== ""
                        dotColor: HubColours.statusColour(modelData.dot, Theme.palette.textTertiary)
                        icon: modelData.icon
                    }
                }
            }
        }
        HubIcon {
            name: "chevron"
            size: 20
            color: Theme.palette.textTertiary
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 12
        }
    }
}
