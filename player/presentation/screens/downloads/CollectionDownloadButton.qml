import QtQuick
import QtQuick.Controls
import Tavro.Downloads
import Tavro.Theme
import Tavro.Toast
import Vitreon

// The download control in a collection's title bar: a spinner while a sync
// runs; once the collection is synced, a menu (Sync Now, Stop Syncing);
// else a button that downloads the whole collection.
Item {
    id: control

    property alias sourceId: sync.sourceId
    property alias collectionId: sync.collectionId
    property alias items: sync.items
    property alias name: sync.name
    readonly property CollectionDownloadModel model: CollectionDownloadModel { id: sync }

    objectName: "collection-download"
    implicitWidth: 40
    implicitHeight: 40

    Connections {
        target: sync
        function onToastRequested(text, kind, icon) {
            if (control.Toaster.controller) control.Toaster.show(text, kind, icon)
        }
    }

    BusyIndicator {
        objectName: "collection-download-busy"
        anchors.centerIn: parent
        width: 24; height: 24
        visible: sync.busy
        running: visible
    }
    GlassIconButton {
        objectName: "collection-download-button"
        anchors.centerIn: parent
        visible: !sync.busy && !sync.synced
        glyph: "\u2193"
        tooltip: l10n.messages.commonDownload
        size: 40
        onPressed: sync.download()
    }
    GlassIconButton {
        id: syncedButton
        objectName: "collection-sync-menu"
        anchors.centerIn: parent
        visible: !sync.busy && sync.synced
        glyph: "\u21BB"
        tooltip: l10n.messages.collectionSyncNow
        size: 40
        onPressed: menu.popup(syncedButton, 0, syncedButton.height)
    }
    Menu {
        id: menu
        MenuItem {
            objectName: "collection-sync-now"
            text: l10n.messages.collectionSyncNow
            onTriggered: sync.syncNow()
        }
        MenuItem {
            objectName: "collection-stop-syncing"
            text: l10n.messages.collectionStopSyncing
            onTriggered: sync.stopSyncing()
        }
    }
}
