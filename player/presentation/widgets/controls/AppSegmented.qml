// A segmented control over `segments` ({value, label, semanticLabel}):
// equal segments on a rounded track, a raised thumb under the selected one.
// Left and right arrows move the selection (swapped right to left); at
// either end a held arrow's repeats stay on the control while a fresh press
// passes on, so focus can move to the neighbouring control.
import QtQuick
import Tavro.Theme
import Vitreon

FocusScope {
    id: root

    property var segments: []
    property var value
    property string semanticLabel: ""
    property bool reducedMotion: Motion.reduced
    signal changedTo(var value)

    readonly property int count: segments.length
    readonly property int selectedIndex: {
        for (let i = 0; i < segments.length; ++i) if (segments[i].value === value) return i
        return -1
    }
    readonly property bool rightToLeft: Qt.application.layoutDirection === Qt.RightToLeft
    property real widestSegment: 44
    readonly property int duration: reducedMotion ? 0 : 160

    implicitWidth: count * widestSegment + 6
    implicitHeight: 44
    activeFocusOnTab: true
    // Left and right step through the segments, not out of the control.
    readonly property bool keepsArrowKeys: true

    Accessible.role: Accessible.Grouping
    Accessible.name: semanticLabel

    function select(index) {
        if (index === selectedIndex || index < 0 || index >= count) return
        root.changedTo(segments[index].value)
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space
                || event.key === Qt.Key_Select) {
            event.accepted = true
            return
        }
        let step = event.key === Qt.Key_Left ? -1 : event.key === Qt.Key_Right ? 1 : 0
        if (step === 0) return
        if (rightToLeft) step = -step
        if (selectedIndex === -1) {
            event.accepted = true
            select(step < 0 ? count - 1 : 0)
            return
        }
        const target = selectedIndex + step
        if (target >= 0 && target < count) {
            event.accepted = true
            select(target)
            return
        }
        // At either end: repeats stay here, a fresh press moves on.
        event.accepted = event.isAutoRepeat
    }

    PressScale {
        anchors.fill: parent
        reducedMotion: root.reducedMotion

        Rectangle {
            id: track
            objectName: "app-segmented-track"
            anchors.fill: parent
            anchors.topMargin: 4
            anchors.bottomMargin: 4
            radius: 11
            color: Theme.palette.surfaceLow
            border.width: 1
            border.color: Theme.roles.outline
        }

        readonly property real segmentWidth: root.count > 0 ? (root.width - 6) / root.count : 0

        Rectangle {
            id: thumb
            objectName: "app-segmented-thumb"
            visible: root.selectedIndex !== -1
            readonly property real alignment: root.count > 1 ? 2 * root.selectedIndex / (root.count - 1) - 1 : -1
            readonly property real segmentWidth: root.count > 0 ? (root.width - 6) / root.count : 0
            width: segmentWidth - 6
            height: root.height - 14
            y: 7
            x: {
                const span = root.width - 6 - segmentWidth
                const fromStart = (alignment + 1) / 2 * span
                return 3 + 3 + (root.rightToLeft ? span - fromStart : fromStart)
            }
            Behavior on x { NumberAnimation { duration: root.duration; easing.type: Easing.OutQuad } }
            radius: 8
            color: Theme.palette.surfaceBright
            border.width: 1
            border.color: Theme.roles.subtleBorder
        }

        Row {
            x: 3
            width: root.width - 6
            height: root.height
            layoutDirection: root.rightToLeft ? Qt.RightToLeft : Qt.LeftToRight
            Repeater {
                model: root.segments
                delegate: Item {
                    id: segment
                    required property var modelData
                    required property int index
                    objectName: "app-segmented-segment-" + index
                    width: thumb.segmentWidth
                    height: root.height
                    readonly property bool selected: index === root.selectedIndex
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.semanticLabel || modelData.label
                    Accessible.selected: selected
                    Accessible.onPressAction: root.select(index)
                    Text {
                        id: segmentLabel
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, parent.width - 24)
                        text: segment.modelData.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pointSize: 13.5 * 0.75  // 13.5 px at 96 dpi
                        font.weight: segment.selected ? Font.DemiBold : Font.Medium
                        color: segment.selected ? Theme.palette.textPrimary : Theme.palette.textSecondary
                        Behavior on color { ColorAnimation { duration: root.duration } }
                        Component.onCompleted: root.widestSegment = Math.max(root.widestSegment, implicitWidth + 24)
                    }
                    TapHandler { onTapped: { root.forceActiveFocus(); root.select(segment.index) } }
                }
            }
        }

        Rectangle {
            anchors.fill: track
            radius: 11
            color: "transparent"
            visible: root.activeFocus
            border.width: 1.5
            border.color: "white"
        }
    }
}
