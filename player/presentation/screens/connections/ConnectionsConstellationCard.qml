import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Connections
import Tavro.Theme
import "hub_colours.js" as HubColours

// The user's setup as a small diagram: this device in the middle, servers
// and other devices around it, a footer that sums it up. Wide and still at
// the top of the embedded hub; compact and tappable (it opens the hub) on
// the settings screen.
Item {
    id: card
    property bool wide: false
    property bool interactive: false
    property ConnectionsHubModel model: ConnectionsHubModel {}
    readonly property bool live: !model.loading
    readonly property bool failed: model.failed

    implicitWidth: wide ? 640 : 320
    implicitHeight: failed ? (interactive ? fallback.implicitHeight : 0) : surface.implicitHeight
    visible: !(failed && !interactive)

    HubCardSurface {
        id: fallback
        objectName: "connections-card-fallback"
        visible: card.failed && card.interactive
        width: parent.width
        tappable: true
        onTapped: card.model.openConnections()
        RowLayout {
            width: parent.width
            Label {
                text: l10n.messages.connectionsTitle
                font.pixelSize: 15
                color: Theme.palette.textPrimary
                Layout.fillWidth: true
            }
            HubIcon { name: "chevron"; size: 20; color: Theme.palette.textTertiary }
        }
    }

    HubCardSurface {
        id: surface
        objectName: "connections-card"
        visible: !card.failed
        width: parent.width
        radius: 22
        tappable: card.interactive
        leftPad: 18; topPad: 16; rightPad: 14; bottomPad: 16
        onTapped: card.model.openConnections()
        Accessible.role: card.interactive ? Accessible.Button : Accessible.Grouping
        Accessible.name: card.model.footer.spoken || ""

        ColumnLayout {
            width: parent.width
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    Label {
                        text: l10n.messages.connectionsEyebrow.toUpperCase()
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        font.letterSpacing: 1.2
                        color: Theme.palette.textTertiary
                    }
                    Label {
                        objectName: "connections-card-title"
                        text: l10n.messages.connectionsTitle
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        font.letterSpacing: -0.24
                        color: Theme.palette.textPrimary
                    }
                }
                HubIcon {
                    visible: card.interactive
                    name: "chevron"
                    size: 20
                    color: Theme.palette.textTertiary
                }
            }

            Item {
                id: diagram
                objectName: "connections-diagram"
                Layout.fillWidth: true
                Layout.topMargin: 4
                readonly property var fit: card.model.diagramFit(width > 0 ? width : -1, card.wide)
                implicitHeight: fit.boxHeight

                Item {
                    id: drawing
                    width: diagram.fit.drawingWidth
                    height: diagram.fit.drawingHeight
                    x: diagram.fit.scale < 1 ? 0 : (diagram.width - width) / 2
                    scale: diagram.fit.scale
                    transformOrigin: Item.TopLeft
                    readonly property var shape: card.model.revision >= 0
                        ? card.model.constellation(width, height, card.live, card.live, {
                              tertiary: Theme.palette.textTertiary,
                              surfaceBright: Theme.palette.surfaceBright,
                              primary: Theme.palette.primary })
                        : ({})

                    ConstellationLines {
                        objectName: "connections-lines"
                        anchors.fill: parent
                        lines: drawing.shape.lines || []
                    }

                    Repeater {
                        model: drawing.shape.nodes || []
                        delegate: Column {
                            objectName: "node-" + index
                            x: modelData.x - 46
                            y: modelData.y - modelData.size / 2
                            width: 92
                            spacing: 6
                            Loader {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: modelData.size
                                height: modelData.size
                                readonly property var node: modelData
                                sourceComponent: modelData.kind === "server" ? serverNode
                                                 : modelData.kind === "device" ? deviceNode
                                                 : modelData.kind === "more" ? moreNode : ghostNode
                            }
                            Label {
                                visible: text !== ""
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: modelData.label
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                lineHeight: 1.2
                                // A long name takes a second line rather than being cut off.
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                                maximumLineCount: 2
                                color: modelData.ghost ? Theme.palette.textTertiary : Theme.palette.textSecondary
                            }
                        }
                    }

                    Column {
                        objectName: "centre"
                        readonly property var centre: drawing.shape.centre || ({ x: 0, y: 0 })
                        x: centre.x - 46
                        y: centre.y - 32
                        width: 92
                        spacing: 6
                        ThisDeviceNode {
                            anchors.horizontalCenter: parent.horizontalCenter
                            icon: card.model.thisDeviceIcon
                        }
                        Label {
                            objectName: "connections-centre-name"
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: card.model.thisDeviceName
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                            color: Theme.palette.textPrimary
                        }
                    }
                }
            }

            Flow {
                objectName: "connections-footer"
                Layout.fillWidth: true
                Layout.topMargin: 6
                spacing: 16
                Row {
                    visible: !!card.model.footer.serversLine
                    spacing: 6
                    Rectangle {
                        visible: !!card.model.footer.dot
                        width: 7; height: 7; radius: 3.5
                        anchors.verticalCenter: parent.verticalCenter
                        color: HubColours.statusColour(card.model.footer.dot || "", Theme.palette.textTertiary)
                    }
                    Label {
                        objectName: "connections-footer-servers"
                        text: card.model.footer.serversLine || ""
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.palette.textSecondary
                    }
                }
                Row {
                    spacing: 5
                    HubIcon {
                        visible: !card.model.footer.empty
                        name: "sync"
                        size: 14
                        color: Theme.palette.textTertiary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        objectName: "connections-footer-sync"
                        text: card.model.footer.syncLine || ""
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        wrapMode: Text.WordWrap
                        color: Theme.palette.textSecondary
                    }
                }
            }
        }
    }

    Component {
        id: serverNode
        Item {
            ServerMonogram {
                anchors.fill: parent
                size: parent.width
                kind: parent.parent.node.serverKind
                letter: parent.parent.node.letter
            }
            Rectangle {
                x: parent.width - 9
                y: -3
                width: 12; height: 12; radius: 6
                color: HubColours.statusColour(parent.parent.node.status, Theme.palette.textTertiary)
                border.width: 2
                border.color: Theme.palette.surface
            }
        }
    }
    Component {
        id: deviceNode
        Rectangle {
            radius: width / 2
            color: Theme.palette.surfaceHigh
            border.width: 1
            border.color: Qt.rgba(Theme.palette.primary.r, Theme.palette.primary.g, Theme.palette.primary.b, 0.45)
            HubIcon { anchors.centerIn: parent; name: parent.parent.node.icon; size: 18; color: Theme.palette.textSecondary }
        }
    }
    Component {
        id: moreNode
        Rectangle {
            radius: width / 2
            color: Theme.palette.surfaceHigh
            border.width: 1
            border.color: Theme.palette.border
            Label {
                anchors.centerIn: parent
                text: parent.parent.node.text
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.palette.textSecondary
            }
        }
    }
    Component {
        id: ghostNode
        GhostNode { forDevice: parent.node.kind === "ghostDevice" }
    }
}
