import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tavro.Connections
import Tavro.Settings
import Tavro.Settings.Diagnostics
import Tavro.Settings.Sections
import Tavro.Theme

// The first page of a settings pane: the category's title and description
// over its body. The connections pane shows the hub without a title, and
// reveals the hub section the dialog was asked for.
SettingsPane {
    id: page
    property string category
    // The hub section to reveal, held for one frame.
    property string pendingSection
    objectName: "settings-root-" + category

    readonly property var titles: ({
        backup: l10n.messages.backupSectionTitle,
        playback: l10n.messages.settingsPlayback,
        appearance: l10n.messages.settingsAppearanceSection,
        diagnostics: l10n.messages.settingsDiagnostics,
        about: l10n.messages.settingsAbout
    })
    readonly property var descriptions: ({
        backup: l10n.messages.settingsBackupDescription,
        playback: l10n.messages.settingsPlaybackDescription,
        appearance: l10n.messages.settingsAppearanceDescription,
        diagnostics: l10n.messages.settingsDiagnosticsDescription,
        about: l10n.messages.settingsAboutDescription
    })
    title: titles[category] || ""
    description: descriptions[category] || ""

    // Holds `name` for the hub during one frame, so asking again reveals again.
    function reveal(name) {
        if (page.category !== "connections" || name === "") return
        page.pendingSection = name
        const shown = page.Window.window
        if (!shown) {
            Qt.callLater(() => page.pendingSection = "")
            return
        }
        const once = () => {
            shown.frameSwapped.disconnect(once)
            page.pendingSection = ""
        }
        shown.frameSwapped.connect(once)
        shown.update()
    }
    Connections {
        target: page.category === "connections" ? page.dialogState : null
        function onSectionRevealed(name) { page.reveal(name) }
    }
    Component.onCompleted: if (page.category === "connections" && page.dialogState) Qt.callLater(() => page.reveal(page.dialogState.takeSection()))

    Loader {
        anchors.fill: parent
        focus: true
        sourceComponent: page.category === "connections" ? connections
                       : page.category === "diagnostics" ? diagnostics
                       : page.category === "backup" ? backup
                       : page.category === "playback" ? playback
                       : page.category === "appearance" ? appearance : about
    }

    Component {
        id: connections
        ConnectionsHubBody {
            objectName: "settings-connections-hub"
            leftPad: page.bodyLeft
            topPad: page.bodyTop
            rightPad: page.bodyRight
            bottomPad: page.bodyBottom
            embedded: true
            section: page.pendingSection
        }
    }
    Component {
        id: diagnostics
        DiagnosticsBody {
            leftInset: page.bodyLeft
            topInset: page.bodyTop
            rightInset: page.bodyRight
            bottomInset: page.bodyBottom
        }
    }
    Component {
        id: backup
        Scrolled {
            SettingsBackupSlot { Layout.fillWidth: true }
        }
    }
    Component {
        id: playback
        Scrolled {
            UserSettingsModel { id: prefs }
            PlaybackVideoSection { Layout.fillWidth: true; preferences: prefs }
            PlaybackSkippingSection { Layout.fillWidth: true; Layout.topMargin: 22; preferences: prefs }
            RemoteControlSection { Layout.fillWidth: true; Layout.topMargin: 22 }
        }
    }
    Component {
        id: appearance
        Scrolled {
            AppearanceSettingsSection { Layout.fillWidth: true; showTitle: false }
        }
    }
    Component {
        id: about
        Scrolled {
            AboutSettingsSection { Layout.fillWidth: true }
        }
    }

    // A body that scrolls, padded as every page of the dialog.
    component Scrolled: Flickable {
        id: scrolled
        default property alias content: column.data
        contentWidth: width
        contentHeight: column.implicitHeight + page.bodyTop + page.bodyBottom
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: column
            x: page.bodyLeft
            y: page.bodyTop
            width: scrolled.width - page.bodyLeft - page.bodyRight
            spacing: 0
        }
    }
}
