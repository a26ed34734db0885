import QtQuick
import QtQuick.Controls
import Tavro.Shell
import Vitreon

// The sidebar editor the host's "Edit sidebar" command opens: a dialog with
// the sidebar in edit mode. Done closes it; closing it by any means ends
// editing.
Popup {
    id: sheet
    property string location: "/"

    parent: Overlay.overlay
    modal: true
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 32 : 420)
    height: Math.min(640, parent ? parent.height - 32 : 640)
    NavPalette { id: colors }
    background: Rectangle { radius: 22; color: colors.surfaceHighest }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Motion.reduced ? 0 : 100; easing.type: Easing.OutCubic } }

    SidebarModel { id: editMode; location: sheet.location }
    onAboutToShow: if (!editMode.editing) editMode.toggleEdit()
    onClosed: editMode.exitEdit()
    Connections {
        target: editMode
        function onChanged() { if (!editMode.editing && sheet.opened) sheet.close() }
    }

    contentItem: SidebarContent {
        objectName: "sidebar-edit-sheet"
        location: sheet.location
    }
}
