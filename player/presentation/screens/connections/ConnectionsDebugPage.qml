import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Connections
import Tavro.Theme

// Test-only page ("/debug/connections"): the constellation card wide,
// compact and tappable (its chevron), and in half its width; then the
// hub body as the settings dialog embeds it.
Rectangle {
    id: page
    objectName: "connections-debug-page"
    color: Theme.palette.background
    property ConnectionsHubModel model: ConnectionsHubModel {}

    RowLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 24

        Flickable {
            Layout.preferredWidth: 700
            Layout.fillHeight: true
            contentHeight: cards.implicitHeight
            clip: true
            Column {
                id: cards
                width: parent.width
                spacing: 16
                ConnectionsConstellationCard {
                    objectName: "debug-wide"
                    width: 700
                    wide: true
                    model: page.model
                }
                Row {
                    spacing: 16
                    ConnectionsConstellationCard {
                        objectName: "debug-compact"
                        width: 320
                        interactive: true
                        model: page.model
                    }
                    ConnectionsConstellationCard {
                        objectName: "debug-compact-half"
                        width: 160
                        model: page.model
                    }
                }
            }
        }

        ConnectionsHubBody {
            objectName: "debug-embedded"
            Layout.fillWidth: true
            Layout.fillHeight: true
            leftPad: 40; rightPad: 40; topPad: 4; bottomPad: 24
            embedded: true
            model: page.model
        }
    }
}
