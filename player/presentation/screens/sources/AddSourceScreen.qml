import QtQuick
import QtQuick.Layouts
import Tavro.Core
import Tavro.Settings
import Tavro.Sources

// Every kind of source that can be added: a card and three titled sections
// of navigation rows; a row pushes its kind's screen.
SourcesPage {
    id: screen
    objectName: "add-source-screen"
    heading: l10n.messages.sourcesAddTitle
    property AddSourceViewModel model: AddSourceViewModel {}
    canGoBack: model.canGoBack
    onBack: model.back()

    // The arrow keys move between the rows (and the back button).
    RegionTraversal { id: rows; region: screen; onExit: function(direction) { return false } }
    FocusRegionKeys { traversals: [rows] }

    component Row: SettingsRow {
        property string location
        kind: "navigation"
        tapAction: () => screen.model.open(location)
    }

    SettingsCard {
        Row {
            objectName: "add-source-tavro"
            title: "Tavro"
            subtitle: screen.model.hasTavro ? l10n.messages.sourcesAddTavroShared : l10n.messages.sourcesAddTavroSignIn
            location: "/sources/add/tavro"
        }
    }
    SettingsSection {
        title: l10n.messages.sourcesAddSectionServers
        Row { objectName: "add-source-plex"; title: "Plex"; subtitle: l10n.messages.sourcesAddPlexSubtitle; location: "/sources/add/plex" }
        Row { objectName: "add-source-jellyfin"; title: "Jellyfin"; subtitle: l10n.messages.sourcesAddJellyfinSubtitle; location: "/sources/add/jellyfin" }
        Row { objectName: "add-source-stash"; title: "Stash"; subtitle: l10n.messages.sourcesAddStashSubtitle; location: "/sources/add/stash" }
    }
    SettingsSection {
        title: l10n.messages.sourcesAddSectionFiles
        Row {
            objectName: "add-source-folder"
            visible: screen.model.localFoldersSupported
            title: l10n.messages.sourcesAddFolderTitle
            subtitle: l10n.messages.sourcesAddFolderSubtitle
            location: "/sources/add/folder"
        }
        Row { objectName: "add-source-webdav"; title: "WebDAV"; subtitle: l10n.messages.sourcesAddWebDavSubtitle; location: "/sources/add/webdav" }
        Row { objectName: "add-source-smb"; title: "SMB"; subtitle: l10n.messages.sourcesAddSmbSubtitle; location: "/sources/add/smb" }
        Row { objectName: "add-source-s3"; title: "S3"; subtitle: l10n.messages.sourcesAddS3Subtitle; location: "/sources/add/s3" }
    }
    SettingsSection {
        objectName: "add-source-backup"
        visible: screen.model.restoreOffered
        title: l10n.messages.sourcesAddSectionBackup
        Row {
            objectName: "add-source-restore"
            title: l10n.messages.backupRestoreTitle
            subtitle: l10n.messages.backupRestoreSubtitle
            location: "/backup/restore"
        }
    }
}
