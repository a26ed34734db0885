import QtQuick
import Tavro.Settings.Diagnostics

// The diagnostics body at its full height over given figures.
Rectangle {
    property alias figures: body.model
    width: 270
    height: body.contentHeight
    radius: 14
    color: "#f0101010"
    DiagnosticsBody {
        id: body
        anchors.fill: parent
        interactive: false
        leftInset: 8; topInset: 8; rightInset: 8; bottomInset: 8
    }
}
