import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Cast
import Tavro.Core
import Tavro.Connections
import Tavro.Settings
import Tavro.Settings.Sections
import Tavro.Settings.Update
import Tavro.Theme
import "qrc:/tavro/connections"

// "/settings": every setting in one scrolling column, at most 660 wide: the
// identity (unless several own servers are signed in), the update card, the
// connections diagram, the backup section, video, skipping and appearance,
// then Manage (diagnostics, remote control, updates) and the version. A
// backup request in the location scrolls the backup section into view.
Item {
    id: screen

    property NavRoute route
    // The location's whole query text when it asks for the backup section.
    property var backupRequest
    readonly property string revealRequest: backupRequest ? String(backupRequest) : ""
    readonly property real titleBandHeight: 56
    // By the window's width, as the other pages of the shell measure.
    readonly property real sidePadding: (Window.window ? Window.window.width : width) >= 600 ? 26 : 14

    property SettingsScreenModel model: SettingsScreenModel {}
    property UserSettingsModel preferences: UserSettingsModel {}

    objectName: "settings-screen"

    // The keyboard's row stays in view while Tab walks down the column.
    function revealFocused() {
        const focused = Window.window ? Window.window.activeFocusItem : null
        let inside = false
        for (let item = focused; item; item = item.parent) if (item === column) { inside = true; break }
        if (!inside) return
        const top = focused.mapToItem(scroll.contentItem, 0, 0).y
        const bottom = top + focused.height
        const margin = 12
        if (top < scroll.contentY + margin)
            scroll.contentY = Math.max(0, top - margin)
        else if (bottom > scroll.contentY + scroll.height - margin)
            scroll.contentY = Math.max(0, Math.min(scroll.contentHeight - scroll.height, bottom - scroll.height + margin))
    }
    Connections {
        target: screen.Window.window
        function onActiveFocusItemChanged() { screen.revealFocused() }
    }

    // No artwork tint behind the settings.
    BackdropPublisher { source: null }

    Rectangle { anchors.fill: parent; color: Theme.palette.background }

    Flickable {
        id: scroll
        objectName: "settings-scroll"
        anchors { fill: parent; topMargin: screen.titleBandHeight }
        contentHeight: column.implicitHeight + 20 + dockGap.height
        DockGap { id: dockGap }
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            objectName: "settings-column"
            y: 20
            x: (scroll.width - width) / 2
            width: Math.min(660, scroll.width - 2 * screen.sidePadding)
            spacing: 0

            SettingsIdentity {
                objectName: "settings-identity"
                visible: screen.model.identityShown
                Layout.fillWidth: true
                Layout.bottomMargin: 18
                name: screen.preferences.username
                detail: screen.preferences.serverUrl
            }
            UpdateCard {
                Layout.fillWidth: true
                Layout.bottomMargin: visible ? 18 : 0
            }
            ConnectionsConstellationCard {
                objectName: "settings-connections-card"
                Layout.fillWidth: true
                interactive: true
            }
            SettingsRevealOnRequest {
                id: backupReveal
                objectName: "settings-backup-reveal"
                visible: screen.model.backupShown
                Layout.fillWidth: true
                Layout.topMargin: visible ? 18 : 0
                flickable: scroll
                request: screen.model.backupShown ? screen.revealRequest : ""
                SettingsBackupSlot {
                    width: backupReveal.width
                    FocusMemoryItem.key: "backup-section"
                    FocusMemoryItem.index: 2
                }
            }
            PlaybackVideoSection {
                Layout.topMargin: 18
                preferences: screen.preferences
            }
            PlaybackSkippingSection {
                Layout.topMargin: 18
                preferences: screen.preferences
            }
            AppearanceSettingsSection {
                Layout.topMargin: 18
                showTitle: true
            }
            SettingsManageSection {
                Layout.topMargin: 18
                connectionLabel: screen.model.connectionLabel
                connectionColor: screen.model.connectionColor
            }
            VersionFooter {
                Layout.fillWidth: true
                Layout.topMargin: visible ? 18 : 0
                version: screen.model.version
            }
        }
    }

    // The title band: "Settings" and the cast button.
    Item {
        id: titleBand
        objectName: "settings-title-band"
        z: 2
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: screen.titleBandHeight
        Rectangle { anchors.fill: parent; color: Theme.palette.background; opacity: 0.94 }
        RowLayout {
            anchors { fill: parent; leftMargin: 20; rightMargin: 12 }
            spacing: 10
            Label {
                objectName: "settings-title"
                Layout.fillWidth: true
                text: l10n.messages.settingsTitle
                color: Theme.palette.textPrimary
                font: Theme.text.headlineSmall.font
            }
            CastButton { size: 40 }
        }
    }
}
