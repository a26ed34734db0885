import QtQuick
import Tavro.VideoControls

// A tappable pill of the chrome's corner overlays: 36 high, content centred
// with 12 px at the sides.
OsdPill {
    id: pill
    default property alias content: row.data
    signal tapped()
    height: 36
    radius: 18
    width: row.implicitWidth + 24
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: pill.tapped()
        z: -1
    }
}
