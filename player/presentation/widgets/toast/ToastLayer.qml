// Mounted once above every route, around the routed content: shows the one
// visible toast at the bottom centre, clear of the bars that claim the
// bottom or left edge, cross-fading a replaced toast into the new one.
import QtQuick
import Tavro.Theme
import Tavro.Toast
import Vitreon

Item {
    id: toastLayer

    default property alias content: routed.data
    property bool reducedMotion: Motion.reduced
    property real bottomSafeArea: 0
    readonly property ToastController controller: toastController

    ToastController {
        id: toastController
    }
    Component.onCompleted: toastLayer.Toaster.mountLayer(toastController)

    Item {
        id: routed
        anchors.fill: parent
    }

    // Margins from the claims; a left claim that leaves no room is ignored.
    property var insets: ({ left: 0, bottom: 0 })
    function updateInsets() { insets = toastController.insets(width, height) }
    onWidthChanged: updateInsets()
    onHeightChanged: updateInsets()
    Connections {
        target: toastController
        function onChanged() { toastLayer.updateInsets() }
    }
    // A bar that grows or appears pushes the toast up at once, so that the
    // toast never lies under it; the toast sinks back over 200 ms. The
    // floating bar's band (bottomClearance) is followed as it lays out,
    // before its claim arrives. With no toast on screen the area moves at
    // once: an animation of an empty area would draw the window again and
    // again for nothing.
    readonly property bool showing: entries.count > 0
    readonly property real claimedOffset: insets.bottom > 0 ? insets.bottom + 16 : bottomSafeArea + 24
    property real shownClaimedOffset: claimedOffset
    onShowingChanged: if (!showing && sinking.running) sinking.complete()
    onClaimedOffsetChanged: {
        if (reducedMotion || !showing || claimedOffset > shownClaimedOffset) {
            sinking.stop()
            shownClaimedOffset = claimedOffset
        } else {
            sinking.to = claimedOffset
            sinking.restart()
        }
    }
    NumberAnimation { id: sinking; target: toastLayer; property: "shownClaimedOffset"; duration: 200; easing.type: Easing.InOutQuad }
    readonly property real bottomOffset: Math.max(shownClaimedOffset,
                                                  toastController.bottomClearance > 0 ? toastController.bottomClearance + 16 : 0)
    readonly property real leftOffset: width - insets.left - 32 > 0 ? insets.left + 16 : 16

    Item {
        id: area
        objectName: "toast-area"
        anchors.fill: parent
        anchors.leftMargin: toastLayer.leftOffset
        anchors.rightMargin: 16
        anchors.bottomMargin: toastLayer.bottomOffset
        Behavior on anchors.leftMargin { enabled: !toastLayer.reducedMotion && toastLayer.showing; NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        activeFocusOnTab: false

        Repeater {
            id: shown
            model: ListModel { id: entries }
            delegate: ToastView {
                required property int entryId
                required property int index
                controller: toastController
                toastId: entryId
                reducedMotion: toastLayer.reducedMotion
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                z: index
                leaving: entryId !== toastController.currentId
                onGone: {
                    for (let i = 0; i < entries.count; ++i)
                        if (entries.get(i).entryId === entryId) { entries.remove(i); break }
                }
            }
        }
    }

    Connections {
        target: toastController
        function onCurrentIdChanged() {}
        function onChanged() {
            const id = toastController.currentId
            if (id < 0) return
            for (let i = 0; i < entries.count; ++i) if (entries.get(i).entryId === id) return
            entries.append({ entryId: id })
        }
    }
}
