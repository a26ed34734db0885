import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Sources
import Tavro.Theme
import "qrc:/tavro/video_controls"

// What the Plex Home sheet shows over its model: the title, the users (or
// the loading, empty and failed states) and the PIN dialog of protected
// users.
Flickable {
    id: body
    objectName: "plex-home-sheet"
    width: parent ? parent.width : 0
    implicitHeight: Math.min(list.implicitHeight + 48, 560)
    contentHeight: list.implicitHeight + 48
    clip: true

    property PlexHomeSheetModel model
    Connections {
        target: body.model
        function onPinRequested() { pinDialog.show(body.model.pinEntry) }
    }

    PlexPinDialog { id: pinDialog }

    ColumnLayout {
        id: list
        x: 24; y: 24
        width: body.width - 48
        spacing: 8

        Label {
            text: l10n.messages.sourcesSwitchUser
            font.pixelSize: 20
            font.bold: true
        }
        BusyIndicator {
            visible: body.model.state === "loading"
            running: visible
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "plex-home-error"
            visible: body.model.state === "error"
            text: l10n.messages.sourcesPlexUsersLoadFailed
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "plex-home-empty"
            visible: body.model.state === "empty"
            text: l10n.messages.sourcesPlexNoHomeUsers
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Repeater {
            model: body.model.state === "rows" ? body.model.rows : []
            ItemDelegate {
                required property var modelData
                objectName: "plex-home-user-" + modelData.id
                Layout.fillWidth: true
                highlighted: modelData.selected
                enabled: !body.model.busy
                onClicked: body.model.pick(modelData.id)
                contentItem: RowLayout {
                    spacing: 12
                    Rectangle {
                        width: 36; height: 36; radius: 18
                        color: Theme.palette.surfaceHigh
                        Label {
                            anchors.centerIn: parent
                            text: modelData.initial
                            textFormat: Text.PlainText
                            font.bold: true
                        }
                    }
                    Label {
                        text: modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        Layout.fillWidth: true
                    }
                    Glyph {
                        visible: modelData.protected
                        width: 20; height: 20
                        implicitWidth: 20; implicitHeight: 20
                        name: "lock"
                        color: Theme.palette.textSecondary
                    }
                }
            }
        }
    }
}
