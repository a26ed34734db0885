import QtQuick
import Tavro.Sources

// Placed once in the app shell: opens the Plex Home sheet when the source
// switcher asks for it, from this item.
Item {
    id: host
    objectName: "plex-home-sheet-host"
    width: 0
    height: 0

    PlexHomeSheet {
        id: sheet
        onSwitched: (sourceId) => PlexHomeRequests.finish(sourceId)
    }
    Connections {
        target: PlexHomeRequests
        function onOpenRequested(accountId, serverId) { sheet.open(host.parent ? host.parent : host, accountId, serverId) }
    }
}
