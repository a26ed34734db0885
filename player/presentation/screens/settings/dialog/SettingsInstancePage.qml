import QtQuick
import Tavro.Foundation
import Tavro.Sources
import Tavro.Toast
import "qrc:/tavro/sources"

// An own server's page over the connections hub, titled with its account's
// name; its removal goes back to the hub.
SettingsPane {
    id: page
    objectName: "settings-instance-page"
    property string sourceId
    property TavroInstanceViewModel model: TavroInstanceViewModel { sourceId: page.sourceId }
    title: model.title

    Connections {
        target: page.model
        function onToastRequested(message, kind) { if (page.Toaster.controller) page.Toaster.show(message, kind) }
        function onRemoved() { if (page.dialogState) page.dialogState.popConnections() }
    }

    TavroInstanceBody {
        anchors.fill: parent
        model: page.model
        sidePadding: page.bodyLeft
        topPadding: page.bodyTop
        bottomPadding: page.bodyBottom
    }
}
