import QtQuick
import Tavro.Core
import Tavro.Foundation
import Tavro.Cast
import Tavro.Toast

// The floating cast bar above every page, under the toasts. It sits above
// the shell's bottom dock and beside its sidebar, fades out while a drawer
// or a popup is open, and pages keep room for it at their end. The shell
// reports its dock, sidebar and drawer to `dockExtents` (this layer's model,
// in every page's InheritedScope), and reads the bar's height from it.
Item {
    id: layer
    // The navigators whose dialogs, sheets and menus hide the bar: the root
    // one and the shell's.
    property var navigator: null
    property var shellNavigator: null
    // What the glass of the pages blurs: the pages without the bar.
    readonly property Item pages: holder
    default property alias content: holder.data
    readonly property var layout: extents.layout

    CastBarLayerModel {
        id: extents
        navigator: layer.navigator
        shellNavigator: layer.shellNavigator
        castBarHeight: controller.shown && !extents.nativeBar ? controller.height : 0
    }

    Item {
        id: holder
        anchors.fill: parent
        InheritedScope.values: ({ dockExtents: extents })
    }

    // Toasts keep above the floating bar from the frame it appears or grows
    // in: its reported height goes to the toast layer as it lays out.
    readonly property real toastClearance: extents.castBarHeight > 0 ? layer.layout.barBottomMargin + extents.castBarHeight : 0
    Binding {
        when: layer.Toaster.controller !== null
        target: layer.Toaster.controller
        property: "bottomClearance"
        value: layer.toastClearance
        restoreMode: Binding.RestoreValue
    }

    Item {
        objectName: "cast-bar-layer"
        anchors.fill: parent
        anchors.leftMargin: layer.layout.barLeftInset
        opacity: layer.layout.hidden ? 0 : 1
        enabled: !layer.layout.hidden
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.Linear } }

        ToastObstruction {
            objectName: "cast-bar-obstruction"
            active: controller.shown && !extents.nativeBar
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: layer.layout.barBottomMargin
            width: Math.min(parent.width - 24, layer.layout.barMaxWidth > 0 ? layer.layout.barMaxWidth : parent.width - 24,
                            Math.max(controller.implicitWidth, 0))
            height: controller.height
            CastMiniController {
                id: controller
                width: parent.width
                reportsHeight: true
                visible: !extents.nativeBar && shown
            }
        }
    }
}
