// Wraps a bar, rail or mini player along the bottom or left edge and claims
// its rectangle (in the toast layer's coordinates) while it is active and
// shown, so toasts keep out of its way.
import QtQuick
import Tavro.Toast

Item {
    id: obstruction

    property int edge: 1            // 0 left, 1 bottom
    property bool active: true
    default property alias content: holder.data
    readonly property ToastController controller: obstruction.Toaster.controller

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
    }

    property ToastController claimedFrom: null
    property rect claimed: Qt.rect(0, 0, 0, 0)
    function windowRect() {
        const layerItem = obstruction.Window.window ? obstruction.Window.window.contentItem : null
        return layerItem ? obstruction.mapToItem(layerItem, 0, 0, width, height) : Qt.rect(0, 0, 0, 0)
    }
    function sync() {
        const c = controller
        if (claimedFrom && claimedFrom !== c) { claimedFrom.unclaim(obstruction); claimedFrom = null }
        if (!c) return
        const r = windowRect()
        if (active && visible && width > 0 && height > 0) {
            c.claim(obstruction, edge, r)
            claimedFrom = c
            claimed = r
        } else {
            c.unclaim(obstruction)
            claimedFrom = null
        }
    }
    // An ancestor that moves or resizes (the window going full screen moves
    // a bar anchored to its bottom) moves the rectangle without a change of
    // this item's own geometry: a held claim is measured again after every
    // frame and follows.
    Connections {
        target: obstruction.claimedFrom ? obstruction.Window.window : null
        function onAfterAnimating() {
            const r = obstruction.windowRect()
            const c = obstruction.claimed
            if (r.x !== c.x || r.y !== c.y || r.width !== c.width || r.height !== c.height) Qt.callLater(obstruction.sync)
        }
    }
    onActiveChanged: Qt.callLater(sync)
    onEdgeChanged: Qt.callLater(sync)
    onVisibleChanged: Qt.callLater(sync)
    onWidthChanged: Qt.callLater(sync)
    onHeightChanged: Qt.callLater(sync)
    onXChanged: Qt.callLater(sync)
    onYChanged: Qt.callLater(sync)
    onControllerChanged: Qt.callLater(sync)
    Component.onCompleted: Qt.callLater(sync)
    Component.onDestruction: if (claimedFrom) claimedFrom.unclaim(obstruction)
}
