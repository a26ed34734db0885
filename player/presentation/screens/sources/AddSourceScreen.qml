import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Sources

// Every kind of source that can be added, in a card and three sections.
SourcesPage {
    id: screen
    objectName: "add-source-screen"
    heading: l10n.messages.sourcesAddTitle
    property AddSourceViewModel model: AddSourceViewModel {}
    onBack: model.back()

    component Row: ItemDelegate {
        property string title
        property string subtitle
        property string location
        Layout.fillWidth: true
        contentItem: ColumnLayout {
            spacing: 2
            Label { text: title; font.pixelSize: 16; font.bold: true }
            Label { text: subtitle; opacity: 0.75; wrapMode: Text.Wrap; Layout.fillWidth: true }
        }
        indicator: Label { text: "\u203a"; anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter; font.pixelSize: 22 }
        onClicked: screen.model.open(location)
    }
    component Section: Label {
        font.pixelSize: 13
        font.bold: true
        opacity: 0.8
        topPadding: 8
    }

    component Card: Frame {
        default property alias rows: rowsColumn.data
        Layout.fillWidth: true
        padding: 4
        ColumnLayout {
            id: rowsColumn
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0
        }
    }

    Card {
        Row {
            objectName: "add-source-tavro"
            title: "Tavro"
            subtitle: screen.model.hasTavro ? l10n.messages.sourcesAddTavroShared : l10n.messages.sourcesAddTavroSignIn
            location: "/sources/add/tavro"
        }
    }
    Section { text: l10n.messages.sourcesAddSectionServers }
    Card {
        Row { objectName: "add-source-plex"; title: "Plex"; subtitle: l10n.messages.sourcesAddPlexSubtitle; location: "/sources/add/plex" }
        Row { objectName: "add-source-jellyfin"; title: "Jellyfin"; subtitle: l10n.messages.sourcesAddJellyfinSubtitle; location: "/sources/add/jellyfin" }
        Row { objectName: "add-source-stash"; title: "Stash"; subtitle: l10n.messages.sourcesAddStashSubtitle; location: "/sources/add/stash" }
    }
    Section { text: l10n.messages.sourcesAddSectionFiles }
    Card {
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
    Section { text: l10n.messages.sourcesAddSectionBackup }
    Card {
        Row {
            objectName: "add-source-restore"
            title: l10n.messages.backupRestoreTitle
            subtitle: l10n.messages.backupRestoreSubtitle
            location: "/backup/restore"
        }
    }
}
