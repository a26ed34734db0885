import QtQuick
import Tavro.Browse
import Tavro.Core
import Tavro.Foundation
import Tavro.Toast
import Vitreon

// Changes the lock of one server from the page that offers it: the lock
// sheet, the PIN set-up the first time a lock needs it, or the unlock page
// when protected servers are locked.
//
//   ServerLockAction { id: serverLock }
//   onLockPressed: serverLock.change(button, accountId, serverId)
Item {
    id: action

    property Item opener: null
    property var sheet: null
    readonly property alias flow: flow

    function change(from, accountId, serverId) {
        action.opener = from
        flow.open(accountId, serverId)
    }

    ServerLockFlow {
        id: flow
        onUnlockRequested: (location) => {
            const router = InheritedScope.inherited.router
            if (router) router.push(location)
        }
        onSheetRequested: (current) => {
            action.currentLock = current
            action.sheet = GlassSheets.show(action.opener, sheetBody, { origin: action.opener })
            if (!action.sheet) { flow.choose(""); return }
            action.sheet.finished.connect((lock) => {
                action.sheet = null
                flow.choose(lock === undefined ? "" : lock)
            })
        }
        onPinSetupRequested: pinSetup.open()
        onToastRequested: (message, kind) => { if (action.Toaster.controller) action.Toaster.show(message, kind) }
    }

    property string currentLock: "none"

    Component {
        id: sheetBody
        ServerLockSheet {
            current: action.currentLock
            choices: flow.choices
            onChosen: (lock) => { if (action.sheet) action.sheet.close(lock) }
        }
    }

    PinSetupDialog {
        id: pinSetup
        deviceAuth: flow.deviceAuth
        onFinished: (pin) => pin.length > 0 ? flow.pinChosen(pin) : flow.pinCancelled()
    }
}
