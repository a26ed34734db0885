import QtQuick
import QtQuick.Controls
import Tavro.Browse
import Tavro.Core
import Tavro.Foundation
import Tavro.Theme
import Tavro.Toast
import Vitreon
import "qrc:/tavro/video_controls"

// The page of "/unlock": opens locked and hidden servers with the device
// owner's authentication or the app-lock PIN, then goes on to "next".
Item {
    id: screen

    property string next
    property NavRoute route
    property UnlockViewModel model: UnlockViewModel { next: screen.next }

    objectName: "unlock-screen"

    function leave() {
        const router = InheritedScope.inherited.router
        if (!router) return
        if (router.canPop()) router.pop()
        else router.go("/")
    }

    // Escape and the Back key cancel, as the Cancel button does.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            event.accepted = true
            screen.model.cancel()
        }
    }

    Connections {
        target: screen.model
        function onNavigateRequested(location, replace) {
            const router = InheritedScope.inherited.router
            if (!router) return
            if (replace && router.canPop()) {
                router.pop()
                router.push(location)
            } else {
                router.go(location)
            }
        }
        function onLeaveRequested() { screen.leave() }
        function onGoHomeRequested() {
            const router = InheritedScope.inherited.router
            if (router) router.go("/")
        }
        function onToastRequested(message) { screen.Toaster.show(message, "error") }
    }

    Rectangle { anchors.fill: parent; color: Theme.palette.background }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, content.implicitHeight + 48)
        clip: true

        Column {
            id: content
            width: Math.min(parent.width - 48, 420)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(24, (parent.height - implicitHeight) / 2)
            spacing: 16

            Glyph {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48; height: 48
                name: "lock"
                color: Theme.palette.primary
            }
            Label {
                objectName: "unlock-title"
                anchors.horizontalCenter: parent.horizontalCenter
                text: l10n.messages.sourcesUnlock
                font: Theme.text.headlineSmall.font
                color: Theme.palette.textPrimary
            }
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: l10n.messages.sourcesUnlockBody
                color: Theme.palette.textSecondary
            }

            PinPad {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: screen.model.showPin
                model: screen.model.pad
                focus: visible
            }
            Button {
                objectName: "unlock-retry-device"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !screen.model.showPin && screen.model.deviceAvailable
                enabled: !screen.model.busy
                highlighted: true
                text: l10n.messages.sourcesUnlock
                onClicked: screen.model.deviceAttempt()
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Button {
                    objectName: "unlock-use-pin"
                    visible: screen.model.deviceAvailable && !screen.model.showPin
                    flat: true
                    text: l10n.messages.sourcesUnlockUsePin
                    onClicked: screen.model.usePin()
                }
                Button {
                    objectName: "unlock-forgot-pin"
                    visible: screen.model.showPin
                    flat: true
                    text: l10n.messages.sourcesUnlockForgotPin
                    onClicked: forgot.open()
                }
                Button {
                    objectName: "unlock-cancel"
                    flat: true
                    text: l10n.messages.commonCancel
                    onClicked: screen.model.cancel()
                }
            }
        }
    }

    Popup {
        id: forgot
        objectName: "unlock-forgot-dialog"
        modal: true
        anchors.centerIn: Overlay.overlay
        padding: 0
        background: null
        contentItem: GlassDialog {
            implicitWidth: 400
            title: l10n.messages.sourcesUnlockForgotTitle
            text: l10n.messages.sourcesUnlockForgotBody
            destructive: true
            actions: [
                GlassDialogAction { text: l10n.messages.commonCancel; onClicked: forgot.close() },
                GlassDialogAction {
                    objectName: "unlock-forgot-confirm"
                    text: l10n.messages.sourcesUnlockForgotConfirm
                    onClicked: { forgot.close(); screen.model.forgetPin() }
                }
            ]
        }
    }
}
