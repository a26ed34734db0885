import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Sources
import Tavro.Theme
import Tavro.Toast
import Vitreon

// Switches a Plex account to another Plex Home user, in a bottom sheet: the
// users (the active one marked, a lock on protected ones), a PIN dialog for
// protected users, an error toast when a switch fails.
//
//   PlexHomeSheet { id: homeSheet; onSwitched: (sourceId) => ... }
//   homeSheet.open(opener, accountId, serverId)
QtObject {
    id: launcher

    property var sheet: null
    property string accountId
    property string serverId
    property Item opener: null
    signal switched(string sourceId)

    function open(from, account, server) {
        launcher.accountId = account
        launcher.serverId = server ? server : ""
        launcher.opener = from
        launcher.sheet = GlassSheets.show(from, content, { origin: from, isScrollControlled: true })
        return launcher.sheet
    }

    property Component content: Component {
        PlexHomeSheetBody {
            model: PlexHomeSheetModel {
                accountId: launcher.accountId
                serverId: launcher.serverId
                onCloseRequested: if (launcher.sheet) launcher.sheet.close(true)
                onToastRequested: (text, kind) => {
                    if (launcher.opener && launcher.opener.Toaster.controller) launcher.opener.Toaster.show(text, kind)
                }
                onSwitched: (sourceId) => launcher.switched(sourceId)
            }
        }
    }
}
