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
    function sync() {
        const c = controller
        if (claimedFrom && claimedFrom !== c) { claimedFrom.unclaim(obstruction); claimedFrom = null }
        if (!c) return
        const layerItem = obstruction.Window.window ? obstruction.Window.window.contentItem : null
        const r = layerItem ? obstruction.mapToItem(layerItem, 0, 0, width, height) : Qt.rect(0, 0, 0, 0)
        if (active && visible && width > 0 && height > 0) {
            c.claim(obstruction, edge, r)
            claimedFrom = c
        } else {
            c.unclaim(obstruction)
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
