import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tavro.Foundation
import Tavro.Core
import Tavro.Theme
import Tavro.Settings.Opening
import Tavro.Settings.Dialog

// The settings as one modal dialog over the shell: the categories' sidebar,
// and beside it the six panes, each a navigator of its own, built when first
// shown and kept, so a pane keeps its pushed pages and scroll positions while
// another is shown. Escape pops the shown pane's page, else closes; a press
// outside closes.
//
// The dialog itself is kept after it closes and opened again by the next
// opening (openSettings), with the sidebar and the connections pane built:
// every pane is back on its first page, scrolled to its top, and the other
// panes' pages are let go, to be built again when shown (they read what they
// show once per visit).
T.Popup {
    id: dialog
    objectName: "settings-dialog-popup"

    property SettingsDialogController controller
    // The location the dialog was opened from (its connection dot's).
    property string openedFrom: "/"

    readonly property real windowWidth: T.Overlay.overlay ? T.Overlay.overlay.width : 0
    readonly property real windowHeight: T.Overlay.overlay ? T.Overlay.overlay.height : 0
    readonly property var geometry: SettingsOpener.geometry(windowWidth, windowHeight)
    readonly property bool compact: geometry.compact

    // Opened once beyond the window's right edge before its first opening
    // (prepareSettingsDialog), so that the renderer has its shaders, glyphs
    // and images: without dimming, modality, keyboard or Escape, and hidden
    // from assistive technology.
    property bool outOfSight: false
    function drawOutOfSight() {
        dialog.outOfSight = true
        dialog.open()
    }
    function endOutOfSight() {
        dialog.close()
        dialog.outOfSight = false
    }

    modal: !outOfSight
    dim: !outOfSight
    focus: !outOfSight
    closePolicy: outOfSight ? T.Popup.NoAutoClose : T.Popup.CloseOnPressOutside
    padding: 0
    width: geometry.width
    height: geometry.height
    x: (outOfSight ? windowWidth + 1 : Math.round((windowWidth - width) / 2)) - (parent ? parent.mapToItem(null, 0, 0).x : 0)
    y: Math.round((windowHeight - height) / 2) - (parent ? parent.mapToItem(null, 0, 0).y : 0)
    Behavior on width { NumberAnimation { duration: 100; easing.type: Easing.OutCubic } }
    Behavior on height { NumberAnimation { duration: 100; easing.type: Easing.OutCubic } }

    T.Overlay.modal: Rectangle { color: "#99000000" }
    background: Rectangle {
        radius: dialog.geometry.radius
        color: Theme.palette.background
        border.width: dialog.compact ? 0 : 1
        border.color: Theme.palette.border
    }

    SettingsDialogScope {
        id: dialogState
        controller: dialog.controller
        onCloseRequested: dialog.close()
        onFocusPane: dialog.focusPane()
    }

    // The keyboard goes to the shown pane's page.
    function focusPane() {
        const index = dialog.controller ? dialog.controller.categoryIndex : 0
        const navigator = dialogState.navigators[index]
        const page = navigator && navigator.topPage ? navigator.topPage.item : null
        if (page) page.forceActiveFocus()
    }
    onOpened: if (!dialog.outOfSight) Qt.callLater(dialog.focusPane)
    onClosed: {
        dialogState.popAll()
        for (let i = 0; i < paneViews.count; ++i) {
            const pane = paneViews.itemAt(i)
            if (pane.modelData !== "connections") {
                pane.built = false
                continue
            }
            const navigator = dialogState.navigators[i]
            const page = navigator && navigator.topPage ? navigator.topPage.item : null
            if (page && page.toTop) page.toTop()
        }
    }

    contentItem: FocusScope {
        id: content
        objectName: "settings-dialog"
        focus: true
        clip: true
        InheritedScope.values: ({ settingsDialog: dialogState })
        Accessible.role: Accessible.Dialog
        Accessible.ignored: dialog.outOfSight

        Shortcut {
            sequences: ["Escape", "Back"]
            enabled: dialog.opened && !dialog.outOfSight
            onActivated: dialogState.escape()
        }

        RowLayout {
            anchors.fill: parent
            spacing: 0

            SettingsDialogSidebar {
                objectName: "settings-sidebar"
                Layout.fillHeight: true
                Layout.preferredWidth: dialog.compact ? 64 : 236
                selected: dialog.controller ? dialog.controller.category : "connections"
                compact: dialog.compact
                openedFrom: dialog.openedFrom
                onSelectRequested: (category) => dialogState.select(category)
            }
            Rectangle {
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                color: Theme.palette.divider
            }
            StackLayout {
                id: panes
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: dialog.controller ? dialog.controller.categoryIndex : 0
                Repeater {
                    id: paneViews
                    model: dialogState.categories
                    delegate: FocusScope {
                        id: pane
                        required property int index
                        required property string modelData
                        // Built when first shown, then kept.
                        property bool built: false
                        readonly property bool shown: panes.currentIndex === pane.index
                        onShownChanged: if (shown) built = true
                        Component.onCompleted: if (shown) built = true
                        objectName: "settings-pane-" + modelData
                        InheritedScope.values: ({ settingsNav: dialogState.navs[pane.index] })
                        Loader {
                            anchors.fill: parent
                            focus: true
                            active: pane.built
                            sourceComponent: NavigatorView {
                                navigator: dialogState.navigators[pane.index]
                                transitionDuration: 200
                            }
                        }
                    }
                }
            }
        }
    }
}
