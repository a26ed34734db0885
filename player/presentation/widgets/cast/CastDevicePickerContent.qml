import QtQuick
import QtQuick.Controls
import Tavro.Theme
import "qrc:/tavro/video_controls"

// The device picker's body for a picker view (CastDevicePickerModel.view):
// searching, empty, permission, error, or the devices in their groups.
Column {
    id: content
    property var view: ({})
    readonly property var v: view || ({})
    signal chosen(string deviceJson)
    signal settingsRequested()

    component StateView: Column {
        property string icon: ""
        property color iconColour: Theme.palette.textSecondary
        property string title: ""
        property string hint: ""
        width: content.width
        topPadding: 16; bottomPadding: 16; spacing: 10
        Glyph { anchors.horizontalCenter: parent.horizontalCenter; name: parent.icon; width: 40; height: 40; color: parent.iconColour }
        Label {
            objectName: parent.objectName + "-title"
            x: 24; width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: parent.title
            textFormat: Text.PlainText
            font.weight: Font.DemiBold
        }
        Label {
            visible: parent.hint.length > 0
            x: 24; width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: parent.hint
            textFormat: Text.PlainText
            color: Theme.palette.textSecondary
            font.pixelSize: 13
        }
    }

        StateView {
            objectName: "cast-picker-searching"
            visible: content.v.state === "searching"
            icon: "search"
            title: l10n.messages.castPickerSearching
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
        }
        StateView {
            objectName: "cast-picker-empty"
            visible: content.v.state === "empty"
            icon: "tv-off"
            title: l10n.messages.castPickerEmptyTitle
            hint: l10n.messages.castPickerEmptyHint
        }
        StateView {
            objectName: "cast-picker-permission-denied"
            visible: content.v.state === "permission"
            icon: "wifi-off"
            iconColour: "#e5484d"
            title: l10n.messages.castPickerPermissionTitle
            hint: l10n.messages.castPickerPermissionHint
            Button {
                objectName: "local-network-settings-button"
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                text: l10n.messages.commonOpenSettings
                Keys.onReturnPressed: clicked()
                onClicked: content.settingsRequested()
            }
        }
        StateView {
            objectName: "cast-picker-discovery-unavailable"
            visible: content.v.state === "discovery-unavailable"
            icon: "wifi-off"
            iconColour: "#e5484d"
            title: l10n.messages.castPickerDiscoveryServiceTitle
            hint: l10n.messages.castPickerDiscoveryServiceHint
        }
        StateView {
            objectName: "cast-picker-error"
            visible: content.v.state === "error"
            icon: "error"
            iconColour: "#e5484d"
            title: l10n.messages.castPickerErrorTitle
            hint: content.v.errorText || ""
        }
        Flickable {
            objectName: "cast-picker-devices"
            visible: content.v.state === "devices"
            width: parent.width
            height: visible ? Math.min(groups.implicitHeight, 420) : 0
            contentHeight: groups.implicitHeight
            clip: true
            Column {
                id: groups
                width: parent.width
                Repeater {
                    model: content.v.groups || []
                    Column {
                        required property var modelData
                        objectName: modelData.key
                        width: groups.width
                        Label {
                            x: 20; topPadding: 8; bottomPadding: 4
                            text: parent.modelData.label
                            textFormat: Text.PlainText
                            color: Theme.palette.textSecondary
                            font.pixelSize: 12
                        }
                        Repeater {
                            model: parent.modelData.rows
                            ItemDelegate {
                                id: row
                                required property var modelData
                                objectName: modelData.key
                                width: groups.width
                                focusPolicy: Qt.StrongFocus
                                activeFocusOnTab: true
                                Keys.onReturnPressed: clicked()
                                Keys.onEnterPressed: clicked()
                                onClicked: content.chosen(modelData.deviceJson)
                                contentItem: Row {
                                    spacing: 12
                                    Glyph {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 24; height: 24
                                        name: row.modelData.connected ? "cast-connected" : "cast"
                                        color: row.modelData.current ? Theme.palette.primary : Theme.palette.textSecondary
                                    }
                                    // Centred beside the icon whether or not a status line follows the name.
                                    Column {
                                        objectName: row.modelData.key + "-texts"
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: row.availableWidth - 72
                                        Label { width: parent.width; text: row.modelData.title; textFormat: Text.PlainText; elide: Text.ElideRight; font.weight: Font.DemiBold }
                                        Label {
                                            visible: row.modelData.status.length > 0
                                            width: parent.width; elide: Text.ElideRight
                                            text: row.modelData.status
                                            textFormat: Text.PlainText
                                            color: Theme.palette.textSecondary; font.pixelSize: 12
                                        }
                                        Label {
                                            objectName: row.modelData.key + "-servers"
                                            visible: row.modelData.servers.length > 0
                                            width: parent.width; elide: Text.ElideRight
                                            text: row.modelData.servers
                                            textFormat: Text.PlainText
                                            color: Theme.palette.textSecondary; font.pixelSize: 12
                                        }
                                    }
                                    Glyph {
                                        visible: row.modelData.connected
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 20; height: 20
                                        name: "check"
                                        color: Theme.palette.primary
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        Label {
            objectName: "cast-picker-notice"
            visible: content.v.state === "devices" && (content.v.notice || "").length > 0
            x: 20; width: parent.width - 40
            topPadding: 10
            wrapMode: Text.Wrap
            text: content.v.notice || ""
            textFormat: Text.PlainText
            color: Theme.palette.textSecondary
            font.pixelSize: 12
        }
}
