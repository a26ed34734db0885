import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Theme

// The dashed card that invites adding a server.
HubCardSurface {
    id: card
    property string label
    tappable: true
    leftPad: 14; topPad: 14; rightPad: 14; bottomPad: 14

    RowLayout {
        width: parent.width
        spacing: 14
        GhostNode { forDevice: false }
        Label {
            Layout.fillWidth: true
            text: card.label
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.Medium
            color: Theme.palette.textSecondary
            elide: Text.ElideRight
        }
    }
}
