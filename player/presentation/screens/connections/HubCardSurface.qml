import QtQuick
import Tavro.Theme
import Vitreon

// The glass card every hub block sits on. Only a tappable card takes focus
// and answers Enter; the others are plain surfaces.
FocusHighlight {
    id: card
    property bool tappable: false
    property real leftPad: 16
    property real topPad: 16
    property real rightPad: 16
    property real bottomPad: 16
    property real radius: 18
    // Named so that it never hides a "body" id of the file the card sits in.
    default property alias cardContent: inner.data
    signal tapped()

    activatable: card.tappable
    borderRadius: card.radius
    ringColor: "white"
    ringOpacity: 1
    onActivated: card.tapped()
    implicitWidth: inner.childrenRect.width + leftPad + rightPad
    implicitHeight: inner.childrenRect.height + topPad + bottomPad

    contentItem: Item {
        GlassSurface {
            anchors.fill: parent
            radius: card.radius
            hasColor: true
            color: Theme.palette.surfaceHighest
            fillOpacity: 0.55
        }
        Rectangle {
            anchors.fill: parent
            radius: card.radius
            color: "transparent"
            border.width: 1
            border.color: "#14FFFFFF"
        }
        MouseArea {
            anchors.fill: parent
            enabled: card.tappable
            cursorShape: card.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: card.tapped()
        }
        Item {
            id: inner
            x: card.leftPad
            y: card.topPad
            width: parent.width - card.leftPad - card.rightPad
            height: childrenRect.height
        }
    }
}
