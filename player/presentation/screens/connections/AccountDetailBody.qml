import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.App
import Tavro.Connections
import Tavro.Theme
import Tavro.Toast

// One account's controls: its name and kind, its servers (lock, "All
// servers"), a file account's folders with the rescan, and the actions of
// its kind. Empty (zero size) while the account is not found.
Flickable {
    id: body
    objectName: "account-detail-body"
    property string accountId
    property real horizontalPadding: 40
    property real topPadding: 4
    property real bottomPadding: 24
    property AccountDetailModel model: AccountDetailModel { accountId: body.accountId }

    visible: body.model.found
    implicitHeight: body.model.found ? column.implicitHeight + topPadding + bottomPadding : 0
    implicitWidth: body.model.found ? 360 : 0
    contentWidth: width
    contentHeight: column.implicitHeight + topPadding + bottomPadding
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    Connections {
        target: body.model
        function onToastRequested(message, kind) { if (body.Toaster.controller) body.Toaster.show(message, kind) }
    }

    ServerLockAction { id: serverLock }

    Component {
        id: addressSheet
        SmbAddressSheet {}
    }

    function openAddressSheet() {
        const sheet = addressSheet.createObject(body, { accountId: body.accountId })
        sheet.closed.connect(() => sheet.destroy())
        sheet.open()
    }

    ColumnLayout {
        id: column
        x: body.horizontalPadding
        y: body.topPadding
        width: body.width - 2 * body.horizontalPadding
        spacing: 0

        Label {
            objectName: "account-detail-name"
            text: body.model.title
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.weight: Font.Medium
            color: Theme.palette.textPrimary
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Label {
            objectName: "account-detail-kind"
            text: body.model.kindLabel
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.palette.textSecondary
            Layout.fillWidth: true
        }
        Item { implicitHeight: 8 }

        Repeater {
            model: body.model.servers
            delegate: ColumnLayout {
                id: server
                required property var modelData
                spacing: 0
                Layout.fillWidth: true

                RowLayout {
                    objectName: "manage-server-" + server.modelData.serverId
                    spacing: 8
                    Layout.fillWidth: true
                    Layout.preferredHeight: 48
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Label {
                            text: server.modelData.name
                            textFormat: Text.PlainText
                            color: Theme.palette.textPrimary
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            visible: text.length > 0
                            text: server.modelData.subtitle
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.palette.textSecondary
                            Layout.fillWidth: true
                        }
                    }
                    ToolButton {
                        id: lockButton
                        objectName: "manage-lock-" + server.modelData.serverId
                        ToolTip.text: l10n.messages.sourcesLockTooltip
                        ToolTip.visible: hovered
                        Accessible.name: l10n.messages.sourcesLockTooltip
                        contentItem: HubIcon {
                            name: server.modelData.lock === "hidden" ? "visibility_off"
                                : server.modelData.lock === "locked" ? "lock" : "lock_open"
                            size: 20
                            color: Theme.palette.textSecondary
                        }
                        onClicked: serverLock.change(lockButton, body.accountId, server.modelData.serverId)
                    }
                }
                RowLayout {
                    objectName: "manage-all-servers-" + server.modelData.sourceId
                    visible: server.modelData.sourceId.length > 0
                    spacing: 8
                    Layout.fillWidth: true
                    Layout.preferredHeight: 44
                    Label {
                        text: l10n.messages.sourcesIncludeInAll
                        color: Theme.palette.textPrimary
                        Layout.fillWidth: true
                    }
                    Switch {
                        objectName: "manage-all-servers-switch-" + server.modelData.sourceId
                        checked: server.modelData.included
                        Accessible.name: l10n.messages.sourcesIncludeInAll
                        onToggled: body.model.setIncluded(server.modelData.sourceId, checked)
                    }
                }
            }
        }

        // A file account's folders and its rescan.
        ColumnLayout {
            objectName: "manage-roots"
            visible: body.model.filesSourceId.length > 0
            spacing: 0
            Layout.fillWidth: true

            Repeater {
                model: body.model.roots
                delegate: RowLayout {
                    id: root
                    required property var modelData
                    objectName: "manage-root-" + root.modelData.rootId
                    spacing: 12
                    Layout.fillWidth: true
                    Layout.preferredHeight: 52
                    HubIcon { name: "folder"; size: 20; color: Theme.palette.textSecondary }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Label {
                            text: root.modelData.title
                            textFormat: Text.PlainText
                            color: Theme.palette.textPrimary
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            text: root.modelData.subtitle
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.palette.textSecondary
                            elide: Text.ElideMiddle
                            Layout.fillWidth: true
                        }
                    }
                    ToolButton {
                        objectName: "manage-remove-root-" + root.modelData.rootId
                        ToolTip.text: l10n.messages.filesManageRemoveFolder
                        ToolTip.visible: hovered
                        Accessible.name: l10n.messages.filesManageRemoveFolder
                        contentItem: HubIcon { name: "remove_circle"; size: 20; color: Theme.palette.textSecondary }
                        onClicked: body.model.removeRoot(root.modelData.rootId, this)
                    }
                }
            }
            Button {
                objectName: "manage-rescan-" + body.accountId
                flat: true
                enabled: !body.model.scanning && body.model.roots.length > 0
                Accessible.name: text
                text: body.model.scanning ? body.model.scanText : l10n.messages.filesManageRescan
                icon.width: 0
                contentItem: RowLayout {
                    spacing: 8
                    BusyIndicator {
                        visible: body.model.scanning
                        running: visible
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: 16
                    }
                    HubIcon {
                        visible: !body.model.scanning
                        name: "sync"
                        size: 16
                        color: Theme.palette.primary
                    }
                    Label {
                        text: body.model.scanning ? body.model.scanText : l10n.messages.filesManageRescan
                        textFormat: Text.PlainText
                        color: body.model.scanning ? Theme.palette.textSecondary : Theme.palette.primary
                    }
                }
                onClicked: body.model.rescan()
            }
        }

        Item { implicitHeight: 12 }

        Flow {
            objectName: "manage-actions"
            spacing: 8
            Layout.fillWidth: true

            ToolButton {
                objectName: "manage-settings-" + body.accountId
                visible: body.model.showSettings
                ToolTip.text: l10n.messages.settingsTitle
                ToolTip.visible: hovered
                Accessible.name: l10n.messages.settingsTitle
                contentItem: HubIcon { name: "settings"; size: 20; color: Theme.palette.textPrimary }
                onClicked: body.model.openSettings()
            }
            Button {
                objectName: "manage-switch-user-" + body.accountId
                visible: body.model.showSwitchUser
                text: l10n.messages.sourcesSwitchUser
                onClicked: body.model.switchUser()
            }
            Button {
                objectName: "manage-reauth-" + body.accountId
                text: body.model.reauthLabel
                onClicked: body.model.reauth()
            }
            Button {
                objectName: "manage-change-address-" + body.accountId
                visible: body.model.showChangeAddress
                text: l10n.messages.filesChangeAddress
                onClicked: body.openAddressSheet()
            }
            Button {
                id: removeButton
                objectName: "manage-remove-" + body.accountId
                flat: true
                text: l10n.messages.commonRemove
                onClicked: body.model.remove(removeButton)
            }
        }
    }
}
