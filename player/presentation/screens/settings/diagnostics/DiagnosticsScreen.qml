import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Core
import Tavro.Foundation
import Tavro.Settings.Diagnostics
import Tavro.Theme

// The page of "/settings/diagnostics": a title bar with the back button
// over the diagnostics body.
Page {
    id: screen
    objectName: "diagnostics-screen"
    property NavRoute route

    function back() {
        const router = InheritedScope.inherited.router
        if (!router) return
        if (router.canPop()) router.pop()
        else router.go("/")
    }

    // Escape and the Back key leave the page as the back button does, also
    // where nothing lies under it for the navigator's own Escape to pop.
    focus: true
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            event.accepted = true
            screen.back()
        }
    }

    background: Rectangle { color: Theme.palette.background }

    header: ToolBar {
        RowLayout {
            anchors { fill: parent; leftMargin: 4; rightMargin: 16 }
            ToolButton {
                objectName: "diagnostics-back"
                text: "\u2039"
                font.pixelSize: 22
                Accessible.name: l10n.messages.commonBack
                onClicked: screen.back()
            }
            Label {
                objectName: "diagnostics-title"
                text: l10n.messages.settingsDiagnostics
                font.pixelSize: 20
                font.bold: true
                Layout.fillWidth: true
            }
        }
    }

    DiagnosticsBody {
        anchors.fill: parent
        leftInset: 16; topInset: 16; rightInset: 16; bottomInset: 32
    }
}
