import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tavro.Connections
import Tavro.Pairing
import Tavro.Theme

// The hub: this device (or, embedded in the settings dialog, the diagram),
// its servers, the paired devices with the pairing card, and the sync
// footer. "devices" as `section` scrolls the devices block into view.
Flickable {
    id: hub
    property real leftPad: 16
    property real topPad: 16
    property real rightPad: 16
    property real bottomPad: 16
    property string section
    property bool embedded: false
    property ConnectionsHubModel model: ConnectionsHubModel {}
    property bool pendingScroll: false
    // The loading flag as last seen, to notice the first load ending.
    property bool wasLoading: false
    // The pair sheet opens on a pair button: "show" or "enter".
    signal pairRequested(string mode)
    onPairRequested: (mode) => pairSheet.open(pairCta, mode)

    contentWidth: width
    contentHeight: column.implicitHeight + topPad + bottomPad
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    function scrollToDevices() {
        if (!devicesBlock.visible || devicesBlock.height <= 0) return
        const target = Math.max(0, Math.min(column.y + devicesBlock.y, contentHeight - height))
        scrollAnimation.to = target
        scrollAnimation.restart()
    }
    // Runs `action` once the next frame is on screen (the layout has settled).
    function afterNextFrame(action) {
        const shown = hub.Window.window
        if (!shown) {
            Qt.callLater(action)
            return
        }
        const once = () => {
            shown.frameSwapped.disconnect(once)
            action()
        }
        shown.frameSwapped.connect(once)
        shown.update()
    }
    function requestSection() {
        if (section !== "devices") return
        pendingScroll = model.loading
        afterNextFrame(scrollToDevices)
    }
    onSectionChanged: requestSection()
    Component.onCompleted: {
        wasLoading = model.loading
        requestSection()
    }

    Connections {
        target: hub.model
        function onChanged() {
            if (hub.wasLoading && !hub.model.loading && hub.pendingScroll) {
                hub.pendingScroll = false
                hub.afterNextFrame(hub.scrollToDevices)
            }
            hub.wasLoading = hub.model.loading
        }
    }

    NumberAnimation {
        id: scrollAnimation
        target: hub
        property: "contentY"
        duration: 300
        easing.type: Easing.OutCubic
    }

    ColumnLayout {
        id: column
        width: Math.min(720, hub.width - hub.leftPad - hub.rightPad)
        x: hub.leftPad + (hub.width - hub.leftPad - hub.rightPad - width) / 2
        y: hub.topPad
        spacing: 0

        ThisDeviceCard {
            visible: !hub.embedded || hub.model.failed
            model: hub.model
            Layout.fillWidth: true
        }
        ConnectionsConstellationCard {
            visible: hub.embedded && !hub.model.failed
            wide: true
            interactive: false
            model: hub.model
            Layout.fillWidth: true
        }

        ColumnLayout {
            objectName: "connections-servers-section"
            Layout.fillWidth: true
            Layout.topMargin: 28
            spacing: 0
            readonly property bool settled: !hub.model.loading && !hub.model.failed

            HubSectionHeader {
                visible: !parent.settled
                Layout.fillWidth: true
                title: l10n.messages.settingsServers
                trailing: AddServerButton { onClicked: hub.model.addServer("") }
            }
            BusyIndicator {
                objectName: "connections-servers-loading"
                visible: hub.model.loading
                running: visible
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                Layout.topMargin: 20
                Layout.bottomMargin: 20
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "connections-servers-failed"
                visible: hub.model.failed
                text: l10n.messages.sourcesLoadFailed
                font.pixelSize: 13
                color: Theme.palette.textSecondary
            }

            ColumnLayout {
                objectName: "connections-tavro-servers-section"
                visible: parent.settled
                Layout.fillWidth: true
                spacing: 0
                HubSectionHeader {
                    Layout.fillWidth: true
                    title: l10n.messages.connectionsTavroServers
                    hint: l10n.messages.connectionsTavroServersHint
                    trailing: AddServerButton {
                        visible: hub.model.otherServers.length === 0
                        onClicked: hub.model.addServer("")
                    }
                }
                Repeater {
                    model: hub.model.tavroServers
                    HubServerCard {
                        objectName: "connections-server-" + modelData.accountId
                        Layout.fillWidth: true
                        Layout.topMargin: index > 0 ? 10 : 0
                        server: modelData
                        onTapped: hub.model.openAccount(modelData.accountId)
                    }
                }
                HubAddServerGhost {
                    objectName: "connections-add-tavro-ghost"
                    visible: hub.model.tavroServers.length === 0
                    Layout.fillWidth: true
                    label: l10n.messages.connectionsAddTavroServerGhost
                    onTapped: hub.model.addServer("tavro")
                }
            }

            ColumnLayout {
                objectName: "connections-other-servers-section"
                visible: parent.settled && hub.model.otherServers.length > 0
                Layout.fillWidth: true
                Layout.topMargin: 28
                spacing: 0
                HubSectionHeader {
                    Layout.fillWidth: true
                    title: l10n.messages.connectionsOtherServers
                    trailing: AddServerButton { onClicked: hub.model.addServer("") }
                }
                Repeater {
                    model: hub.model.otherServers
                    HubServerCard {
                        objectName: "connections-server-" + modelData.accountId
                        Layout.fillWidth: true
                        Layout.topMargin: index > 0 ? 10 : 0
                        server: modelData
                        onTapped: hub.model.openAccount(modelData.accountId)
                    }
                }
            }

            ShowHiddenSourcesRow {
                Layout.fillWidth: true
                Layout.topMargin: 4
                model: hub.model
            }
        }

        ColumnLayout {
            id: devicesBlock
            objectName: "connections-devices-block"
            Layout.fillWidth: true
            Layout.topMargin: 28
            spacing: 0

            ColumnLayout {
                objectName: "connections-devices-section"
                visible: hub.model.devices.length > 0
                Layout.fillWidth: true
                Layout.bottomMargin: 16
                spacing: 0
                HubSectionHeader {
                    Layout.fillWidth: true
                    title: l10n.messages.pairedDevicesListSection
                    hint: l10n.messages.connectionsDevicesHint
                }
                Flow {
                    id: deviceFlow
                    Layout.fillWidth: true
                    spacing: 10
                    Repeater {
                        model: hub.model.devices
                        HubDeviceCard {
                            objectName: "connections-device-" + modelData.nodeId
                            width: (deviceFlow.width - 10) / 2
                            device: modelData
                            onRemoveRequested: (nodeId) => hub.model.revokePeer(nodeId)
                        }
                    }
                }
            }

            HubPairCta {
                id: pairCta
                objectName: "connections-pair-cta"
                Layout.fillWidth: true
                onShowCode: hub.pairRequested("show")
                onEnterCode: hub.pairRequested("enter")
            }
        }

        Flow {
            objectName: "connections-sync-footer"
            visible: hub.model.inGroup
            Layout.topMargin: 12
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            Button {
                objectName: "paired-sync-now-button"
                flat: true
                text: l10n.messages.pairedDevicesSyncNowButton
                onClicked: hub.model.syncNow()
            }
            Button {
                objectName: "paired-leave-group-button"
                flat: true
                text: l10n.messages.connectionsLeaveSyncGroup
                palette.buttonText: Theme.palette.textSecondary
                onClicked: leaveDialog.open()
            }
        }
    }

    PairDeviceSheet {
        id: pairSheet
        // "View" on a backup toast, pressed after the sheet went.
        property PairingBackupLink backupLink: PairingBackupLink {}
        openBackup: () => backupLink.open()
    }

    LeaveGroupDialog {
        id: leaveDialog
        onAnswered: (yes) => { if (yes) hub.model.leaveGroup() }
    }
}
