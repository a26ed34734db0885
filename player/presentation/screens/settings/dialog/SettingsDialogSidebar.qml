import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Settings
import Tavro.Settings.Sections
import Tavro.Settings.Update
import Tavro.Status
import Tavro.Theme
import "qrc:/tavro/video_controls"

// The categories of the settings dialog: the account card (not compact), the
// six categories with a divider before Diagnostics, the connection dot on
// Servers & devices and the update pill on About. Compact, only the badges,
// the labels as tooltips.
Item {
    id: sidebar
    property string selected
    property bool compact: false
    property string openedFrom: "/"
    // The signed-in account of the one own server, {userName, serverAddress};
    // none with several own servers, or without a name and an address.
    readonly property var account: figures.identityShown && preferences.loaded
                                   && (preferences.username !== "" || preferences.serverUrl !== "")
                                   ? { userName: preferences.username, serverAddress: preferences.serverUrl } : null
    signal selectRequested(string category)

    UpdateViewModel { id: updates }
    UserSettingsModel { id: preferences }
    SettingsScreenModel { id: figures }

    readonly property var labels: ({
        connections: l10n.messages.connectionsTitle,
        backup: l10n.messages.backupSectionTitle,
        playback: l10n.messages.settingsPlayback,
        appearance: l10n.messages.settingsAppearanceSection,
        diagnostics: l10n.messages.settingsDiagnostics,
        about: l10n.messages.settingsAbout
    })
    readonly property var icons: ({
        connections: "server-rack", backup: "sync", playback: "play-circle",
        appearance: "visibility", diagnostics: "speed", about: "info"
    })
    function tint(category) {
        const p = Theme.palette
        switch (category) {
        case "connections": return { background: "#1F3330", foreground: "#7CC7B6" }
        case "backup": return { background: "#1E2C40", foreground: "#82AEEA" }
        case "playback": return { background: Qt.tint(p.surface, Qt.rgba(p.primary.r, p.primary.g, p.primary.b, 0.18)), foreground: p.primary }
        case "appearance": return { background: "#2B2F3A", foreground: "#A9B6D4" }
        case "diagnostics": return { background: "#2E2638", foreground: "#B9A2DA" }
        }
        return { background: p.surfaceBright, foreground: p.textSecondary }
    }
    function hostOf(address) {
        const match = /^[a-zA-Z][a-zA-Z0-9+.-]*:\/\/([^/:?#]+)/.exec(address)
        return match && match[1] ? match[1] : address
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: sidebar.compact ? 8 : 12
            y: 16
            width: sidebar.width - 2 * x
            spacing: 0

            // The signed-in account of the one own server.
            ItemDelegate {
                id: accountCard
                objectName: "settings-sidebar-account"
                visible: !sidebar.compact && sidebar.account !== null
                width: parent.width
                padding: 10
                bottomInset: 0
                Accessible.role: Accessible.Button
                onClicked: sidebar.selectRequested("connections")
                background: Rectangle { radius: 12; color: Theme.palette.surfaceHigh }
                contentItem: RowLayout {
                    spacing: 10
                    SettingsAvatar {
                        name: sidebar.account ? sidebar.account.userName : ""
                        size: 34
                        fill: Theme.palette.surfaceBright
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            text: sidebar.account && sidebar.account.userName !== "" ? sidebar.account.userName
                                                                                     : l10n.messages.settingsIdentitySignedIn
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: 600
                            color: Theme.palette.textPrimary
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: sidebar.account ? sidebar.hostOf(sidebar.account.serverAddress) : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.palette.textSecondary
                            elide: Text.ElideRight
                        }
                    }
                }
            }
            Item { width: 1; height: accountCard.visible ? 14 : 0 }

            Repeater {
                model: ["connections", "backup", "playback", "appearance", "diagnostics", "about"]
                delegate: Column {
                    id: entry
                    required property string modelData
                    width: column.width
                    Item {
                        visible: entry.modelData === "diagnostics"
                        width: parent.width
                        height: visible ? 13 : 0
                        Rectangle { anchors.centerIn: parent; width: parent.width - 12; height: 1; color: Theme.palette.divider }
                    }
                    CategoryItem {
                        category: entry.modelData
                        width: parent.width
                    }
                    Item { width: 1; height: 2 }
                }
            }
        }
    }

    // One category: its badge and, not compact, its label and trailing view.
    component CategoryItem: ItemDelegate {
        id: item
        property string category
        readonly property bool isSelected: sidebar.selected === category
        readonly property var colours: sidebar.tint(category)
        objectName: "settings-category-" + category
        // A long name takes a second line rather than being cut off.
        height: Math.max(34, categoryLabel.visible ? categoryLabel.implicitHeight + 12 : 0)
        padding: 0
        leftPadding: sidebar.compact ? 0 : 6
        rightPadding: sidebar.compact ? 0 : 6
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: sidebar.labels[category]
        Accessible.checkable: true
        Accessible.checked: isSelected
        ToolTip.visible: sidebar.compact && hovered
        ToolTip.text: sidebar.labels[category]
        onClicked: sidebar.selectRequested(category)
        Keys.onReturnPressed: sidebar.selectRequested(category)
        Keys.onEnterPressed: sidebar.selectRequested(category)
        background: Rectangle {
            radius: 9
            color: item.isSelected ? Qt.rgba(Theme.palette.primary.r, Theme.palette.primary.g, Theme.palette.primary.b, 0.16)
                                   : "transparent"
            border.width: item.visualFocus ? 2 : 0
            border.color: Theme.palette.primary
            Behavior on color { ColorAnimation { duration: 200 } }
        }
        contentItem: Item {
            Rectangle {
                id: badge
                width: 24; height: 24; radius: 7
                anchors.verticalCenter: parent.verticalCenter
                x: sidebar.compact ? (parent.width - width) / 2 : 0
                color: item.isSelected ? item.colours.foreground : item.colours.background
                Glyph {
                    anchors.centerIn: parent
                    width: 15; height: 15
                    name: sidebar.icons[item.category]
                    color: item.isSelected ? item.colours.background : item.colours.foreground
                }
            }
            Label {
                id: categoryLabel
                objectName: "settings-category-label-" + item.category
                visible: !sidebar.compact
                anchors.verticalCenter: parent.verticalCenter
                x: badge.width + 10
                width: parent.width - x - (trailing.width > 0 ? trailing.width + 12 : 4)
                text: sidebar.labels[item.category]
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: item.isSelected ? 600 : 500
                color: item.isSelected ? Theme.palette.textPrimary : Theme.palette.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Item {
                id: trailing
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                width: sidebar.compact ? 0 : childrenRect.width
                height: childrenRect.height
                ConnectionStatusDot {
                    visible: !sidebar.compact && item.category === "connections"
                    location: sidebar.openedFrom
                    width: 7; height: 7
                }
                Rectangle {
                    objectName: "settings-sidebar-update-badge"
                    visible: !sidebar.compact && item.category === "about" && updates.updateAvailable
                    radius: height / 2
                    width: visible ? pill.implicitWidth + 14 : 0
                    height: pill.implicitHeight + 4
                    color: Qt.rgba(Theme.palette.primary.r, Theme.palette.primary.g, Theme.palette.primary.b, 0.18)
                    Label {
                        id: pill
                        anchors.centerIn: parent
                        text: l10n.messages.commonUpdate
                        font.pixelSize: 11
                        font.weight: 600
                        color: Theme.palette.primary
                    }
                }
            }
        }
    }
}
