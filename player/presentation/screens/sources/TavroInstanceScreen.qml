import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Sources
import Tavro.Theme
import Tavro.Toast

// The page of one own-server account ("/sources/manage/<sourceId>"): where
// its server is, what it runs, this device's registration, the server's
// devices, and removing it from this device.
Page {
    id: screen
    objectName: "tavro-instance-screen"
    property string sourceId
    property TavroInstanceViewModel model: TavroInstanceViewModel { sourceId: screen.sourceId }
    readonly property color errorRed: "#F04D4D"

    function leave() { screen.model.leave() }

    Connections {
        target: screen.model
        function onToastRequested(message, kind) { if (screen.Toaster.controller) screen.Toaster.show(message, kind) }
    }

    background: Rectangle { color: Theme.palette.background }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "tavro-instance-back"
                text: "\u2039"
                font.pixelSize: 22
                onClicked: screen.leave()
            }
            Label {
                objectName: "tavro-instance-title"
                text: screen.model.title
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }

    Label {
        objectName: "tavro-instance-missing"
        anchors.centerIn: parent
        visible: screen.model.missing
        text: l10n.messages.sourcesInstanceMissing
        color: Theme.palette.textSecondary
    }

    Flickable {
        anchors.fill: parent
        visible: !screen.model.missing
        contentWidth: width
        contentHeight: sections.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: sections
            width: Math.min(660, parent.width - 32)
            x: (parent.width - width) / 2
            y: 16
            spacing: 18

            Section {
                objectName: "tavro-instance-server"
                title: l10n.messages.commonServer
                Row_ {
                    title: screen.model.title
                    subtitle: screen.model.addressText
                    subtitleName: "tavro-instance-address"
                }
                Row_ {
                    objectName: "tavro-instance-version"
                    title: screen.model.versionText
                    subtitle: screen.model.verdictText
                    subtitleName: "tavro-instance-verdict"
                }
            }
            Section {
                objectName: "tavro-instance-registration"
                title: l10n.messages.sourcesInstanceThisDevice
                Row_ { title: screen.model.registrationText }
                Row_ {
                    objectName: "tavro-instance-registration-retry"
                    visible: screen.model.registrationFailed
                    title: l10n.messages.settingsRetryRegistrationTitle
                    subtitle: l10n.messages.settingsRetryRegistrationSubtitle
                    onTapped: screen.model.retryRegistration()
                }
            }
            Section {
                objectName: "tavro-instance-devices"
                title: l10n.messages.settingsDevicesTitle
                Repeater {
                    model: screen.model.devices
                    delegate: DeviceCard {
                        required property var modelData
                        objectName: "tavro-instance-device-" + modelData.id
                        device: modelData
                        onRevoke: screen.model.revokeDevice(modelData.id, screen)
                    }
                }
                // Without devices the card says why it is empty.
                Row_ {
                    objectName: "tavro-instance-devices-empty"
                    visible: screen.model.devices.length === 0 && screen.model.devicesState !== "loading"
                    title: screen.model.devicesState === "failed" ? l10n.messages.settingsDevicesLoadFailed
                                                                   : l10n.messages.settingsDevicesEmptyTitle
                    subtitle: screen.model.devicesState === "failed" ? "" : l10n.messages.settingsDevicesEmptyBody
                }
            }
            Section {
                title: l10n.messages.commonRemove
                Row_ {
                    objectName: "tavro-instance-remove"
                    title: l10n.messages.sourcesInstanceRemoveRow
                    subtitle: l10n.messages.sourcesInstanceRemoveRowSubtitle
                    destructive: true
                    onTapped: screen.model.remove(screen)
                }
            }
        }
    }

    // A titled group of rows.
    component Section: ColumnLayout {
        property alias title: heading.text
        default property alias rows: body.data
        Layout.fillWidth: true
        spacing: 6
        Label {
            id: heading
            font.pixelSize: 13
            font.bold: true
            color: Theme.palette.textSecondary
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: body.implicitHeight + 8
            radius: 12
            color: Theme.palette.surface
            ColumnLayout {
                id: body
                x: 12; y: 4
                width: parent.width - 24
                spacing: 0
            }
        }
    }
    // One of the server's devices: name, platform and status; when it was
    // last seen and added; and, unless revoked already, the revoke button
    // (the whole card revokes too).
    component DeviceCard: ItemDelegate {
        id: card
        property var device
        readonly property bool revoked: device.revoked === true
        readonly property color statusColor: device.status === "revoked" ? screen.errorRed
                                             : device.status === "active" ? "#12C68B" : Theme.palette.textSecondary
        signal revoke()
        Layout.fillWidth: true
        enabled: !revoked
        onClicked: revoke()
        contentItem: ColumnLayout {
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        text: card.device.name
                        font.weight: Font.DemiBold
                        color: card.revoked ? Theme.palette.textSecondary : Theme.palette.textPrimary
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label { text: card.device.platform; font.pixelSize: 12; color: Theme.palette.textSecondary }
                }
                Rectangle {
                    objectName: "tavro-instance-device-status-" + card.device.id
                    radius: 12
                    implicitWidth: status.implicitWidth + 20
                    implicitHeight: status.implicitHeight + 8
                    color: Qt.rgba(card.statusColor.r, card.statusColor.g, card.statusColor.b, 0.15)
                    Label {
                        id: status
                        anchors.centerIn: parent
                        text: card.device.statusText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: card.statusColor
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                Label {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: l10n.messages.settingsDevicesLastSeen + "\n" + card.device.lastSeen
                    font.pixelSize: 12
                    color: Theme.palette.textSecondary
                }
                Label {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: l10n.messages.settingsDevicesAdded + "\n" + card.device.added
                    font.pixelSize: 12
                    color: Theme.palette.textSecondary
                }
            }
            Button {
                objectName: "tavro-instance-revoke-" + card.device.id
                visible: !card.revoked
                Layout.fillWidth: true
                flat: true
                text: l10n.messages.settingsDevicesRevokeTitle
                contentItem: Label {
                    text: parent.text
                    color: screen.errorRed
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 8
                    color: "transparent"
                    border.width: 1
                    border.color: Qt.rgba(screen.errorRed.r, screen.errorRed.g, screen.errorRed.b, 0.5)
                }
                onClicked: card.revoke()
            }
        }
    }
    // One row: a title, an optional subtitle, tappable when it has an action.
    component Row_: ItemDelegate {
        id: row
        property string title
        property string subtitle
        property string subtitleName
        property bool destructive: false
        signal tapped()
        Layout.fillWidth: true
        onClicked: tapped()
        contentItem: ColumnLayout {
            spacing: 2
            Label {
                text: row.title
                color: row.destructive ? screen.errorRed : Theme.palette.textPrimary
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            Label {
                objectName: row.subtitleName
                visible: text.length > 0
                text: row.subtitle
                color: Theme.palette.textSecondary
                font.pixelSize: 12
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
        }
    }
}
