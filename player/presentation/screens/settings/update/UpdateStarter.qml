import QtQuick
import Tavro.Settings.Update

// Starts the available update for a view (the update card, the server
// compatibility banner), asking first where the app replaces itself.
Item {
    id: starter
    property UpdateViewModel model: UpdateViewModel {}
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
