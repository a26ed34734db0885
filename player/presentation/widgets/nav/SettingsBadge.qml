import QtQuick
import Tavro.Shell

// The connection-status dot of the source a location names.
Item {
    id: badge
    property string location: "/"
    width: 8; height: 8
    SourceStatusModel { id: status; location: badge.location }
    Rectangle {
        anchors.fill: parent
        radius: 4
        visible: status.color.a > 0
        color: status.color
    }
}
