import QtQuick
import Tavro.VideoControls

// Back disc at the start; at the end a pill with the scaling and cast
// buttons (and, in the compact layout, the secondary cluster), shrunk to fit
// beside the disc.
Item {
    id: bar
    property bool showBack: true
    property bool hasScaling: true
    property bool castAvailable: false
    property bool castConnected: false
    property bool castConnecting: false
    property color castColour: Qt.rgba(1, 1, 1, 0.92)
    property int scaling: 0   // 0 fit, 1 fill
    property bool compact: false
    property Component cluster: null   // the secondary cluster, in the compact layout
    readonly property real buttonSize: compact ? 36 : 40
    readonly property real iconSize: compact ? 19 : 20
    readonly property real gap: compact ? 8 : 12
    signal back()
    signal cast()
    signal toggleScaling()
    height: 40

    OsdPill {
        id: backDisc
        objectName: "osd-top-back"
        visible: bar.showBack
        width: bar.buttonSize; height: bar.buttonSize; radius: width / 2
        anchors.verticalCenter: parent.verticalCenter
        Item {
            objectName: "chrome-back"
            anchors.fill: parent
            Glyph { anchors.centerIn: parent; width: 22; height: 22; name: "chevron-left"; color: Qt.rgba(1, 1, 1, 0.8) }
            Accessible.role: Accessible.Button
            Accessible.name: l10n.messages.commonBack
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: bar.back() }
        }
    }

    Item {
        id: trailingBox
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        readonly property real maxWidth: Math.max(0, bar.width - (bar.showBack ? bar.buttonSize : 0) - bar.gap)
        width: Math.min(maxWidth, trailing.implicitWidth)
        height: bar.buttonSize
        // From the inputs, not from the pills' own visibility: a bar made
        // while hidden would otherwise never show them.
        visible: bar.hasScaling || bar.castAvailable || bar.cluster !== null
        Row {
            id: trailing
            anchors.right: parent.right
            spacing: bar.gap
            scale: implicitWidth > trailingBox.maxWidth && implicitWidth > 0 ? trailingBox.maxWidth / implicitWidth : 1
            transformOrigin: Item.Right
            OsdPill {
                objectName: "osd-top-trailing"
                visible: bar.cluster !== null
                height: bar.buttonSize
                width: clusterLoader.width + 4
                Loader {
                    id: clusterLoader
                    anchors.centerIn: parent
                    sourceComponent: bar.cluster
                }
            }
            OsdPill {
                id: actions
                objectName: "osd-top-actions"
                visible: bar.hasScaling || bar.castAvailable
                height: bar.buttonSize
                width: actionRow.implicitWidth + 4
                Row {
                    id: actionRow
                    anchors.centerIn: parent
                    ControlButton {
                        objectName: "chrome-scaling"
                        visible: bar.hasScaling
                        extent: bar.buttonSize; iconSize: bar.iconSize
                        glyph: bar.scaling === 1 ? "crop" : "fit"
                        tooltip: bar.scaling === 1 ? l10n.messages.videoScalingFill : l10n.messages.videoScalingFit
                        onPressed: bar.toggleScaling()
                    }
                    Item {
                        objectName: "chrome-cast"
                        visible: bar.castAvailable
                        width: bar.buttonSize; height: bar.buttonSize
                        Glyph {
                            objectName: "cast-chrome-icon"
                            anchors.centerIn: parent
                            width: bar.castConnecting ? 12 : bar.iconSize; height: width
                            name: bar.castConnected ? "cast-connected" : "cast"
                            color: bar.castColour
                        }
                        // While a cast connects: the small glyph inside an 18-px spinner.
                        Canvas {
                            objectName: "cast-connecting-spinner"
                            visible: bar.castConnecting
                            anchors.centerIn: parent
                            width: 18; height: 18
                            onPaint: { const c = getContext("2d"); c.reset(); c.lineWidth = 2; c.strokeStyle = bar.castColour; c.beginPath(); c.arc(9, 9, 8, 0, Math.PI * 1.5); c.stroke() }
                            // Four steps a second rather than every frame: each frame draws the whole window.
                            Timer { interval: 250; repeat: true; running: bar.castConnecting; onTriggered: parent.rotation = (parent.rotation + 90) % 360 }
                        }
                        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: bar.cast() }
                    }
                }
            }
        }
    }
}
