import QtQuick
import Tavro.Settings.Update

// Starts the available update for a view (the update card, the server
// compatibility banner), asking first where the app replaces itself.
Item {
    id: starter
    property var model: live
    UpdateViewModel { id: live }
    function start() { model.startUpdate() }

    Connections {
        target: starter.model
        function onConfirmRequested() { confirm.open() }
    }
    UpdateConfirmDialog {
        id: confirm
        onConfirmed: starter.model.requestUpdate()
    }
}
