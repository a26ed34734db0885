import QtQuick
import Tavro.Theme

// A rounded placeholder for a card that is still loading: the palette's
// shimmer colours sweeping across it.
Rectangle {
    id: card

    property real sweep: 0

    objectName: "shimmer-card"
    implicitWidth: 80
    implicitHeight: 45
    radius: 18
    clip: true
    color: Theme.palette.shimmerBase

    Rectangle {
        width: card.width
        height: card.height
        x: (card.sweep * 2 - 1) * card.width
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.5; color: Theme.palette.shimmerHighlight }
            GradientStop { position: 1; color: "transparent" }
        }
    }

    NumberAnimation on sweep {
        running: card.visible
        from: 0
        to: 1
        duration: 1500
        loops: Animation.Infinite
    }
}
