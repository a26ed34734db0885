import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import QtQuick.Window
import Tavro.Pairing
import Tavro.Theme
import Tavro.Toast
import Vitreon

// Opens the pair-device sheet: a modal dialog 420 wide when the window is at
// least 600 wide, else a bottom sheet. Announcements become toasts on the
// opener's layer; "View" on the backup ones runs `openBackup`.
//
//   PairDeviceSheet { id: pairSheet; openBackup: () => ... }
//   pairSheet.open(button, "show")   // or "enter"
QtObject {
    id: launcher

    property var openBackup: null
    // Test-only: the width that decides between dialog and sheet (negative:
    // the window's), and a function that makes the model.
    property real windowWidth: -1
    property var makeModel: null
    // Test-only: true opens the bottom sheet without its slide.
    property bool instant: false
    property Item opener: null
    property string mode: "show"
    // The dialog or sheet now open, else null.
    property var shown: null
    readonly property real dialogBreakpoint: 600

    signal closed()

    function open(from, pairMode) {
        if (launcher.shown) return launcher.shown
        launcher.opener = from
        if (pairMode !== "") launcher.mode = pairMode
        const window = from.Window.window
        const width = launcher.windowWidth >= 0 ? launcher.windowWidth : (window ? window.width : 0)
        if (window && width >= dialogBreakpoint) {
            launcher.shown = dialogComponent.createObject(from)
            launcher.shown.open()
        } else {
            const options = { origin: from, isScrollControlled: true }
            if (launcher.instant) options.reducedMotion = true
            launcher.shown = GlassSheets.show(from, sheetContent, options)
            launcher.shown.finished.connect(launcher.forget)
        }
        return launcher.shown
    }
    function forget() {
        launcher.shown = null
        launcher.closed()
    }
    function toast(text, kind, backupAction) {
        if (!launcher.opener || !launcher.opener.Toaster.controller) return
        if (backupAction && launcher.openBackup) {
            launcher.opener.Toaster.show(text, kind, "", l10n.messages.backupJoinedNoticeView, launcher.openBackup)
        } else {
            launcher.opener.Toaster.show(text, kind)
        }
    }

    function makeSheetModel(owner) {
        return launcher.makeModel ? launcher.makeModel() : launcher.modelComponent.createObject(owner)
    }
    property Component modelComponent: Component {
        PairDeviceSheetModel {
            mode: launcher.mode
            onToastRequested: (text, kind, backupAction) => launcher.toast(text, kind, backupAction)
        }
    }

    property Component sheetContent: Component {
        PairDeviceSheetBody {
            id: sheetBody
            width: parent ? parent.width : 0
            model: launcher.makeSheetModel(sheetBody)
            Connections {
                target: sheetBody.model
                function onCloseRequested() { if (launcher.shown) launcher.shown.close(true) }
            }
            Component.onDestruction: model.close()
        }
    }

    property Component dialogComponent: Component {
        T.Popup {
            id: dialog
            objectName: "pair-sheet-dialog"
            modal: true
            focus: true
            closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
            anchors.centerIn: T.Overlay.overlay
            width: 420
            height: Math.min(dialogBody.implicitHeight, (T.Overlay.overlay ? T.Overlay.overlay.height : 640) - 48)
            padding: 0
            T.Overlay.modal: Rectangle { color: "#80000000" }
            background: Item {
                GlassModalSurface { anchors.fill: parent; visible: Theme.liquid; radius: 28 }
                Rectangle {
                    anchors.fill: parent
                    visible: !Theme.liquid
                    radius: 20
                    color: Theme.palette.surfaceHigh
                    border.width: 1
                    border.color: Theme.palette.border
                }
            }
            contentItem: PairDeviceSheetBody {
                id: dialogBody
                model: launcher.makeSheetModel(dialog)
            }
            Connections {
                target: dialogBody.model
                function onCloseRequested() { dialog.close() }
            }
            onClosed: {
                dialogBody.model.close()
                launcher.forget()
                dialog.destroy()
            }
        }
    }
}
