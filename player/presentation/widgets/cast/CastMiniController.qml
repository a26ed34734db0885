import QtQuick
import QtQuick.Controls
import Tavro.Theme
import Tavro.Cast
import "qrc:/tavro/video_controls"

// The cast bar's content for the current bar state: connecting, ready,
// offline, lost or playing (scrubber and transport). Empty (zero size) when
// nothing is cast. `reportsHeight`: the floating bar tells the layer its
// height; `bare`: no frame of its own (the controls sheet).
Item {
    id: root
    property bool reportsHeight: false
    property bool bare: false
    // A fixed view instead of the live state (the gallery).
    property var preview: null
    readonly property alias model: bar
    readonly property var v: preview ? preview : bar.view
    readonly property bool shown: preview ? preview.kind !== "none" : bar.shown
    readonly property bool playing: v.kind === "playing"

    objectName: "cast-mini-controller"
    visible: shown
    implicitWidth: shown ? 560 : 0
    implicitHeight: shown && pillLoader.item ? pillLoader.item.implicitHeight : 0

    CastBarModel { id: bar; context: root }

    component Tile: Rectangle {
        property string icon: ""
        property bool highlighted: false
        width: 44; height: 44; radius: 10
        color: Qt.rgba(1, 1, 1, 0.08)
        Glyph {
            visible: parent.icon !== "spinner"
            anchors.centerIn: parent
            width: 24; height: 24
            name: parent.icon
            color: parent.highlighted ? Theme.palette.primary : Theme.palette.textSecondary
        }
        BusyIndicator {
            visible: parent.icon === "spinner"
            running: visible
            // Each frame draws the whole window again, tens of milliseconds
            // on a software rasteriser: a few steps a second, on the beat
            // every stepped ring shares.
            steps: 4
            anchors.centerIn: parent
            width: 28; height: 28
        }
    }
    component ActionButton: Button {
        property var spec: null
        property bool primary: false
        objectName: spec ? spec.key : ""
        visible: !!spec
        text: spec ? spec.tooltip : ""
        flat: !primary
        highlighted: primary
        font.pixelSize: 13
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: if (!root.preview) bar.trigger(spec.action)
    }

    // Made while something is cast: most runs never show it.
    Loader {
        id: pillLoader
        active: root.shown
        width: root.width
        sourceComponent: CastPill {
            id: pill
            bare: root.bare
            width: root.width
            // Another device's play: the whole row opens it (the buttons drawn
            // above it keep their own presses).
            Rectangle {
                objectName: "cast-bar-ambient-row"
                visible: root.v.kind === "ambient"
                width: pill.width - 24
                height: barRow.height
                radius: 18
                color: "transparent"
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: if (!root.preview) bar.trigger("openAmbient")
                }
            }
            Column {
                width: pill.width - 24
                spacing: 8

                // Leading view, title and status, actions.
                Row {
                    id: barRow
                    objectName: "cast-bar-row"
                    width: parent.width
                    spacing: 12

                    Item {
                        width: 44; height: 44
                        Tile {
                            anchors.fill: parent
                            visible: !root.v.imageUrl
                            icon: root.v.leadingIcon || ""
                            highlighted: !!root.v.leadingHighlighted
                        }
                        Image {
                            objectName: "cast-bar-thumb"
                            anchors.fill: parent
                            visible: !!root.v.imageUrl
                            source: root.v.imageUrl || ""
                            sourceSize.width: 88
                            fillMode: Image.PreserveAspectCrop
                            opacity: root.v.dimmed ? 0.5 : 1
                        }
                    }
                    Column {
                        width: parent.width - 44 - actions.width - 24
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            objectName: "cast-bar-title"
                            width: parent.width
                            textFormat: Text.PlainText
                            text: root.v.title || ""
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Theme.palette.textPrimary
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                        }
                        Row {
                            visible: !!root.v.status
                            spacing: 6
                            width: parent.width
                            Rectangle {
                                objectName: "cast-bar-dot-" + (root.v.dot || "none")
                                visible: !!root.v.dot
                                anchors.verticalCenter: parent.verticalCenter
                                width: 8; height: 8; radius: 4
                                color: root.v.dot === "live" ? Theme.palette.primary
                                     : root.v.dot === "lost" ? "#e5484d" : Theme.palette.textSecondary
                            }
                            Text {
                                objectName: "cast-bar-status"
                                width: parent.width - 14
                                textFormat: Text.PlainText
                                text: root.v.status || ""
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: Theme.palette.textSecondary
                                font.pixelSize: 12
                            }
                        }
                    }
                    Row {
                        id: actions
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        ActionButton { spec: root.v.primary || null; primary: true }
                        ActionButton { spec: root.v.ghost || null }
                        ControlButton {
                            readonly property var spec: root.v.close || null
                            objectName: spec ? spec.key : "cast-bar-close"
                            visible: !!spec
                            glyph: "close"
                            extent: 36; iconSize: 18
                            tooltip: spec ? spec.tooltip : ""
                            onPressed: if (!root.preview) bar.trigger(spec.action)
                        }
                    }
                }

                // The scrubber.
                Row {
                    visible: root.playing
                    width: parent.width
                    spacing: 8
                    Text {
                        objectName: "cast-bar-position"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.v.positionText || ""
                        textFormat: Text.PlainText
                        color: Theme.palette.textSecondary
                        font.pixelSize: 12
                    }
                    Slider {
                        objectName: "cast-bar-scrubber"
                        width: parent.width - 120
                        from: 0; to: 1
                        enabled: !!root.v.scrubberEnabled
                        value: bar.dragFraction >= 0 ? bar.dragFraction : (root.v.fraction || 0)
                        onMoved: bar.drag(value)
                        onPressedChanged: if (!pressed) bar.release(value)
                    }
                    Text {
                        objectName: "cast-bar-duration"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.v.durationText || ""
                        textFormat: Text.PlainText
                        color: Theme.palette.textSecondary
                        font.pixelSize: 12
                    }
                }

                // The transport row: fixed cells so the row keeps its layout.
                Row {
                    objectName: "cast-bar-transport"
                    visible: root.playing
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 4
                    Repeater {
                        model: root.playing ? (root.v.transport || []) : []
                        Item {
                            required property var modelData
                            objectName: modelData.key ? "cast-bar-cell-" + modelData.key : "cast-bar-cell-empty"
                            width: 52; height: 48
                            ControlButton {
                                objectName: parent.modelData.key
                                visible: !!parent.modelData.key
                                anchors.centerIn: parent
                                glyph: parent.modelData.icon || ""
                                filled: parent.modelData.key === "cast-bar-play-pause"
                                extent: parent.modelData.key === "cast-bar-play-pause" ? 48 : 40
                                iconSize: 22
                                enabled: !!parent.modelData.enabled
                                tooltip: parent.modelData.tooltip || ""
                                onPressed: if (!root.preview) bar.trigger(parent.modelData.action)
                            }
                        }
                    }
                }
            }
        }
    }
}
