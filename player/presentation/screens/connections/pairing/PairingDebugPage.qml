import QtQuick
import QtQuick.Controls
import Tavro.Pairing
import Tavro.Theme

// Test-only page ("/debug/pairing?pairState=…&windowWidth=…"): opens the
// pair-device sheet in one state as a window that wide would show it (from
// 600 wide a dialog, else a bottom sheet).
Rectangle {
    id: page
    objectName: "pairing-debug-page"
    color: Theme.palette.background
    property string pairState: "offer"
    property string windowWidth: "1600"

    PairingShowcase { id: showcase }

    PairDeviceSheet {
        id: launcher
        windowWidth: Number(page.windowWidth)
        instant: true
        makeModel: () => showcase.modelFor(page.pairState)
    }

    Label {
        id: anchorLabel
        anchors.centerIn: parent
        text: "pairing: " + page.pairState
        textFormat: Text.PlainText
        color: Theme.palette.textTertiary
    }

    Component.onCompleted: Qt.callLater(() => launcher.open(anchorLabel, ""))
}
