import QtQuick
import Tavro.VideoControls
import Tavro.Artwork

// The next item near the end: a pill in the bottom-right corner that opens
// into a card. The countdown holds while the card is open, the pointer is
// over the prompt or keyboard focus is in it.
FocusScope {
    id: prompt
    objectName: "up-next-prompt"
    property var metrics: ChromeMath.metrics(width)
    property UpNextCountdown countdown: null
    property string pillLabel: ""
    property string eyebrow: ""
    property string secondaryLine: ""
    property string cardTitle: ""
    property var stillSource: undefined   // an ArtworkSource from the view model
    property bool hasStill: stillSource !== undefined && stillSource.valid
    property alias still: stillSlot.data
    property bool expanded: false
    readonly property bool hovering: hover.hovered
    readonly property bool engaged: expanded || hovering || activeFocus
    property bool reportedEngaged: false
    signal play()
    signal dismiss()
    signal engagementChanged(bool engaged)
    onEngagedChanged: if (engaged !== reportedEngaged) { reportedEngaged = engaged; prompt.engagementChanged(engaged) }

    anchors.fill: parent
    readonly property bool wide: width >= 600
    readonly property real cardMaxWidth: wide ? Math.max(0, Math.min(320, width - 48)) : Math.max(0, width - 32)

    component Ring: Item {
        width: 14; height: 14
        property real value: prompt.countdown ? prompt.countdown.fraction : 0
        Behavior on value { NumberAnimation { duration: 950 } }
        onValueChanged: canvas.requestPaint()
        Canvas {
            id: canvas
            anchors.fill: parent
            onPaint: {
                const ctx = getContext("2d"); ctx.reset(); ctx.lineWidth = 2
                ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.22); ctx.beginPath(); ctx.arc(7, 7, 6, 0, Math.PI * 2); ctx.stroke()
                ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.92); ctx.beginPath()
                ctx.arc(7, 7, 6, -Math.PI / 2, -Math.PI / 2 + Math.PI * 2 * parent.value); ctx.stroke()
            }
        }
    }
    component Divider: Rectangle { width: 1; height: 18; color: Qt.rgba(1, 1, 1, 0.2) }
    component Segment: FocusScope {
        id: segment
        property alias label: caption.text
        property alias glyph: icon.name
        property string tooltip: ""
        signal activated()
        width: Math.max(44, row.implicitWidth + 16); height: 36
        activeFocusOnTab: true
        Row { id: row; anchors.centerIn: parent; spacing: 6
            Glyph { id: icon; width: 18; height: 18; color: Qt.rgba(1, 1, 1, 0.8); anchors.verticalCenter: parent.verticalCenter }
            Text { id: caption; objectName: segment.objectName + "-label"; textFormat: Text.PlainText; visible: caption.text.length > 0; color: Qt.rgba(1, 1, 1, 0.8); font.pixelSize: 13; font.weight: Font.Medium; anchors.verticalCenter: parent.verticalCenter }
        }
        Rectangle { anchors.fill: parent; color: "transparent"; radius: 8; border.width: 2; border.color: Qt.rgba(1, 1, 1, 0.6); visible: segment.activeFocus }
        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: segment.activated() }
        Keys.onPressed: (e) => { if (e.key === Qt.Key_Return || e.key === Qt.Key_Enter || e.key === Qt.Key_Space) { segment.activated(); e.accepted = true } }
        Accessible.role: Accessible.Button
        Accessible.name: tooltip.length > 0 ? tooltip : caption.text
    }

    Item {
        id: corner
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 24
        anchors.bottomMargin: prompt.metrics.barHeight + 12
        width: prompt.expanded ? card.width : pill.width
        height: prompt.expanded ? card.height : pill.height
        HoverHandler { id: hover }

        GlassPill {
            id: pill
            objectName: "up-next-pill"
            visible: !prompt.expanded
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            onTapped: prompt.expanded = true
            Ring { anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "up-next-pill-label"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 220)
                text: prompt.pillLabel
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Qt.rgba(1, 1, 1, 0.8); font.pixelSize: 13; font.weight: Font.Medium
                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: prompt.expanded = true }
            }
            Divider { anchors.verticalCenter: parent.verticalCenter }
            Segment {
                objectName: "up-next-play"
                glyph: "play"
                label: prompt.wide ? l10n.messages.commonPlay : ""
                onActivated: prompt.play()
            }
            Divider { anchors.verticalCenter: parent.verticalCenter }
            Segment {
                objectName: "up-next-dismiss"
                glyph: "close"
                tooltip: l10n.messages.commonDismiss
                onActivated: prompt.dismiss()
            }
        }

        OsdPanel {
            id: card
            objectName: "up-next-card"
            visible: prompt.expanded
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            width: prompt.cardMaxWidth
            height: cardColumn.implicitHeight + 28
            MouseArea { anchors.fill: parent; onClicked: prompt.expanded = false }
            Column {
                id: cardColumn
                x: 14; y: 14
                width: card.width - 28
                spacing: 10
                Item {
                    width: parent.width; height: 16
                    Text { text: prompt.eyebrow.toUpperCase(); textFormat: Text.PlainText; color: Qt.rgba(1, 1, 1, 0.7); font.pixelSize: 11; font.weight: Font.DemiBold; font.letterSpacing: 1 }
                    Ring { anchors.right: parent.right }
                }
                Row {
                    width: parent.width
                    spacing: 12
                    Item {
                        id: stillSlot
                        objectName: "up-next-still"
                        visible: prompt.hasStill
                        width: 80; height: 45
                        clip: true
                        // A shimmer while it loads, a faint box when it fails.
                        Rectangle {
                            anchors.fill: parent; radius: 6
                            color: Qt.rgba(1, 1, 1, 0.08)
                            SequentialAnimation on opacity {
                                running: stillImage.status === ArtworkImage.Loading
                                loops: Animation.Infinite
                                NumberAnimation { from: 0.5; to: 1; duration: 700 }
                                NumberAnimation { from: 1; to: 0.5; duration: 700 }
                            }
                        }
                        Loader {
                            id: stillImage
                            anchors.fill: parent
                            readonly property int status: item ? item.status : 0
                            active: prompt.stillSource !== undefined
                            sourceComponent: ArtworkImage {
                                source: prompt.stillSource
                                cache: ArtworkImage.EpisodeThumbnail
                                maxDecodeWidth: 256
                            }
                        }
                    }
                    Column {
                        width: parent.width - (prompt.hasStill ? 92 : 0)
                        spacing: 2
                        Text { visible: prompt.secondaryLine.length > 0; text: prompt.secondaryLine; textFormat: Text.PlainText; color: Qt.rgba(1, 1, 1, 0.7); font.pixelSize: 12; elide: Text.ElideRight; width: parent.width }
                        Text { text: prompt.cardTitle; textFormat: Text.PlainText; color: "white"; font.pixelSize: 14; font.bold: true; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight; width: parent.width }
                    }
                }
                Row {
                    width: parent.width
                    spacing: 8
                    Rectangle {
                        id: playNow
                        objectName: "up-next-play"
                        width: parent.width - 40; height: 36; radius: 10
                        color: playNowFocus.activeFocus ? "white" : "#f1ede6"
                        activeFocusOnTab: true
                        FocusScope { id: playNowFocus; anchors.fill: parent; activeFocusOnTab: true
                            Keys.onPressed: (e) => { if (e.key === Qt.Key_Return || e.key === Qt.Key_Enter || e.key === Qt.Key_Space) { prompt.play(); e.accepted = true } } }
                        Row { anchors.centerIn: parent; spacing: 6
                            Glyph { width: 16; height: 16; name: "play"; color: "#111"; anchors.verticalCenter: parent.verticalCenter }
                            Text { text: l10n.messages.videoUpNextPlayNow; color: "#111"; font.pixelSize: 13; font.weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
                        }
                        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: prompt.play() }
                    }
                    ControlButton {
                        objectName: "up-next-dismiss"
                        extent: 32; iconSize: 18; glyph: "close"
                        tooltip: l10n.messages.commonDismiss
                        onPressed: prompt.dismiss()
                    }
                }
            }
        }
    }
}
