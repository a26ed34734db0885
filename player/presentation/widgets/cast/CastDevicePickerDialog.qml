import QtQuick
import QtQuick.Controls
import Tavro.Theme
import Tavro.Cast
import "qrc:/tavro/video_controls"
import "qrc:/tavro/pickers"

// "Cast to Device": the receivers and players found while it is open,
// grouped by kind, or the searching, empty, permission and error states.
// Choosing a row closes it with that device; Close with none.
OsdDialog {
    id: dialog
    property var route: null
    readonly property var v: picker.view
    objectName: "cast-picker"
    title: l10n.messages.castPickerTitle
    width: Math.min(parent ? parent.width - 48 : 440, 440)

    CastDevicePickerModel { id: picker; context: dialog.contentItem }

    function choose(json) { if (dialog.route) dialog.route.close(json) }

    actions: [
        Button {
            objectName: "cast-picker-close"
            text: l10n.messages.commonClose
            flat: true
            onClicked: dialog.close()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    ]

    component StateView: Column {
        property string icon: ""
        property color iconColour: Theme.palette.textSecondary
        property string title: ""
        property string hint: ""
        width: dialog.width
        topPadding: 16; bottomPadding: 16; spacing: 10
        Glyph { anchors.horizontalCenter: parent.horizontalCenter; name: parent.icon; width: 40; height: 40; color: parent.iconColour }
        Label {
            objectName: parent.objectName + "-title"
            x: 24; width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: parent.title
            font.weight: Font.DemiBold
        }
        Label {
            visible: parent.hint.length > 0
            x: 24; width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: parent.hint
            color: Theme.palette.textSecondary
            font.pixelSize: 13
        }
    }

    content: Component { Column {
        width: dialog.width
        StateView {
            objectName: "cast-picker-searching"
            visible: dialog.v.state === "searching"
            icon: "search"
            title: l10n.messages.castPickerSearching
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
        }
        StateView {
            objectName: "cast-picker-empty"
            visible: dialog.v.state === "empty"
            icon: "tv-off"
            title: l10n.messages.castPickerEmptyTitle
            hint: l10n.messages.castPickerEmptyHint
        }
        StateView {
            objectName: "cast-picker-permission-denied"
            visible: dialog.v.state === "permission"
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
                onClicked: picker.openSettings()
            }
        }
        StateView {
            objectName: "cast-picker-error"
            visible: dialog.v.state === "error"
            icon: "error"
            iconColour: "#e5484d"
            title: l10n.messages.castPickerErrorTitle
            hint: dialog.v.errorText || ""
        }
        Flickable {
            objectName: "cast-picker-devices"
            visible: dialog.v.state === "devices"
            width: parent.width
            height: visible ? Math.min(groups.implicitHeight, 420) : 0
            contentHeight: groups.implicitHeight
            clip: true
            Column {
                id: groups
                width: parent.width
                Repeater {
                    model: dialog.v.groups || []
                    Column {
                        required property var modelData
                        objectName: modelData.key
                        width: groups.width
                        Label {
                            x: 20; topPadding: 8; bottomPadding: 4
                            text: parent.modelData.label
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
                                onClicked: dialog.choose(modelData.deviceJson)
                                contentItem: Row {
                                    spacing: 12
                                    Glyph {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 24; height: 24
                                        name: row.modelData.connected ? "cast-connected" : "cast"
                                        color: row.modelData.current ? Theme.palette.primary : Theme.palette.textSecondary
                                    }
                                    Column {
                                        width: row.availableWidth - 72
                                        Label { width: parent.width; text: row.modelData.title; elide: Text.ElideRight; font.weight: Font.DemiBold }
                                        Label {
                                            visible: row.modelData.status.length > 0
                                            width: parent.width; elide: Text.ElideRight
                                            text: row.modelData.status
                                            color: Theme.palette.textSecondary; font.pixelSize: 12
                                        }
                                        Label {
                                            objectName: row.modelData.key + "-servers"
                                            visible: row.modelData.servers.length > 0
                                            width: parent.width; elide: Text.ElideRight
                                            text: row.modelData.servers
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
    } }
}
