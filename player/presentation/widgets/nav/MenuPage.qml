import QtQuick
import QtQuick.Controls
import Tavro.Theme

// The full-screen menu: the sidebar as a page, an alternative to the drawer
// that the shell opens when a ShellMenuScope is installed above the caller.
Page {
    id: page
    property string location: "/"
    signal navigate(string location)
    signal sourceNavigate(string location)
    signal closeRequested()

    objectName: "menu-page"
    background: Rectangle { color: Theme.palette.background }
    header: ToolBar {
        Row {
            ToolButton { text: "\u2190"; onClicked: page.closeRequested() }
            Label { text: l10n.messages.commonMenu; anchors.verticalCenter: parent.verticalCenter; font.pixelSize: 17 }
        }
    }
    SidebarContent {
        anchors.fill: parent
        location: page.location
        onNavigate: loc => { page.closeRequested(); page.navigate(loc) }
        onSourceNavigate: loc => page.sourceNavigate(loc)
    }
}
