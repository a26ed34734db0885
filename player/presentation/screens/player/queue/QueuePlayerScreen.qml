import QtQuick
import QtQuick.Controls
import Tavro.Core
import Tavro.Foundation
import Tavro.QueuePlayer
import Tavro.VideoControls
import "qrc:/tavro/video_controls"

// The page of "/player/queue": the player page of the current entry, a
// counter that opens the list, previous and next, and the list itself.
Rectangle {
    id: page
    objectName: "queue-player"

    property string items: ""
    property NavRoute route

    color: "black"

    function goBack() {
        const router = page.InheritedScope.inherited.router
        if (!router)
            return
        if (router.canPop())
            router.pop()
        else
            router.go("/")
    }

    QueuePlayerHost {
        id: host
        objectName: "queue-player-host"
        items: page.items
    }

    // One player page per entry: another key makes a fresh one, the same
    // key keeps the running one.
    Loader {
        id: player
        objectName: "queue-player-page"
        anchors.fill: parent
        property string key: host.playerKey
        active: false
        focus: true
        source: "qrc:/tavro/player_screen/PlayerScreen.qml"
        onKeyChanged: {
            active = false
            active = key.length > 0
        }
        Component.onCompleted: active = key.length > 0
        onLoaded: {
            item.location = host.playerLocation
            item.forceActiveFocus()
        }
    }

    // Decoding failed, nothing queued, or no server to play from.
    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 640)
        spacing: 20
        visible: host.errorText.length > 0 || host.empty || host.unavailable
        Text {
            objectName: host.errorText.length > 0 ? "queue-error" : host.empty ? "queue-empty" : "queue-player-unavailable"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: host.errorText.length > 0 ? host.errorText
                  : host.empty ? l10n.messages.queueEmpty : l10n.messages.queueServerUnavailable
            color: "#e6eaef"
            font.pixelSize: 18
        }
        Button {
            objectName: "queue-go-back"
            anchors.horizontalCenter: parent.horizontalCenter
            text: l10n.messages.routerGoBack
            visible: !host.unavailable || host.errorText.length > 0 || host.empty
            onClicked: page.goBack()
        }
    }

    // Position in the queue; a tap opens or closes the list.
    Rectangle {
        id: counter
        objectName: "queue-counter"
        visible: player.active
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        radius: height / 2
        color: "#99000000"
        height: 36
        width: counterRow.implicitWidth + 24
        Row {
            id: counterRow
            anchors.centerIn: parent
            spacing: 8
            Text { text: "\u2630"; color: "white"; font.pixelSize: 16 }
            Text {
                objectName: "queue-counter-text"
                text: host.counterText
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 15
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: host.toggleQueueOverlay()
        }
    }

    Row {
        visible: player.active
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 200
        spacing: 16
        ControlButton {
            objectName: "queue-previous"
            visible: host.hasPrevious
            glyph: "skip-previous"
            filled: true
            extent: 52
            iconSize: 26
            tooltip: l10n.messages.queuePrevious
            onPressed: host.playPrevious()
        }
        ControlButton {
            objectName: "queue-next"
            visible: host.hasNext
            glyph: "skip-next"
            filled: true
            extent: 52
            iconSize: 26
            tooltip: l10n.messages.queueNext
            onPressed: host.playNext()
        }
    }

    // The list, over a dark backdrop that closes it.
    Rectangle {
        objectName: "queue-list"
        anchors.fill: parent
        visible: host.listOpen
        color: "#cc000000"
        MouseArea {
            anchors.fill: parent
            onClicked: host.toggleQueueOverlay()
        }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 560)
            height: Math.min(parent.height - 96, header.height + list.contentHeight + 32)
            radius: 16
            color: "#1c2026"
            MouseArea { anchors.fill: parent }
            Row {
                id: header
                x: 16
                y: 16
                spacing: 12
                ControlButton {
                    objectName: "queue-list-close"
                    glyph: "close"
                    tooltip: l10n.messages.commonClose
                    onPressed: host.toggleQueueOverlay()
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "queue-list-title"
                        text: l10n.messages.queueTitle
                        color: "white"
                        font.pixelSize: 18
                        font.bold: true
                    }
                    Text {
                        objectName: "queue-list-count"
                        text: l10n.messages.collectionItemCount(host.count)
                        textFormat: Text.PlainText
                        color: "#aab2bc"
                        font.pixelSize: 13
                    }
                }
            }
            ListView {
                id: list
                anchors.top: header.bottom
                anchors.topMargin: 12
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 8
                clip: true
                model: host.rows
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "queue-row-" + index
                    width: ListView.view.width
                    height: 56
                    radius: 10
                    color: modelData.current ? "#33ffffff" : "transparent"
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 12
                        spacing: 14
                        Text {
                            width: 28
                            horizontalAlignment: Text.AlignHCenter
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.marker
                            textFormat: Text.PlainText
                            color: "white"
                            font.pixelSize: 15
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: list.width - 80
                            Text {
                                width: parent.width
                                text: modelData.title
                                textFormat: Text.PlainText
                                color: "white"
                                font.pixelSize: 15
                                maximumLineCount: 2
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                            }
                            Text {
                                text: modelData.kind
                                textFormat: Text.PlainText
                                color: "#aab2bc"
                                font.pixelSize: 12
                            }
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: host.playAtIndex(index)
                    }
                }
            }
        }
    }
}
