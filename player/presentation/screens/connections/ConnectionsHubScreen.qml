import QtQuick
import Tavro.Connections

// "/sources/manage": the hub on a page of its own.
ConnectionsRouteScaffold {
    id: screen
    objectName: "connections-hub-screen"
    property string section
    title: l10n.messages.connectionsTitle

    ConnectionsHubBody {
        anchors.fill: parent
        section: screen.section
        embedded: false
    }
}
