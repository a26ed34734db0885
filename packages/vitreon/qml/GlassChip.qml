// A selectable chip. Selected: the prominent (light) fill with dark text;
// otherwise the ambient surface glass (liquid) or an outline (frosted).
// Tapping anywhere on it, its tap band included, toggles it.
import QtQuick
import QtQuick.Templates as T
import Vitreon

Item {
    id: root

    property string label
    property bool selected: false
    property bool multiple: false
    property string icon: ""        // an image source
    property string chipKey: ""
    property bool grouped: false
    property bool reducedMotion: Motion.reduced
    signal selectedToggled(bool selected)

    readonly property bool liquid: Glass.liquid
    readonly property color foreground: selected ? Glass.theme.background : Glass.theme.textPrimary
    readonly property real chipHeight: liquid ? 34 : 30

    implicitWidth: content.implicitWidth + (liquid ? 28 : 20)
    implicitHeight: Math.max(chipHeight, 44)

    function toggle() { root.selectedToggled(!root.selected) }

    GlassHitTarget {
        anchors.fill: parent
        heldHeight: root.chipHeight
        onTapped: root.toggle()

        Item {
            implicitWidth: root.implicitWidth
            implicitHeight: root.chipHeight

            GlassInteraction {
                anchors.fill: parent
                visible: root.liquid
                interactive: root.liquid
                reducedMotion: root.reducedMotion
                GlassControlSurface {
                    anchors.fill: parent
                    radius: 17
                    grouped: root.grouped
                    prominentColor: root.selected ? Glass.theme.prominentFill : "transparent"
                }
            }

            PressScale {
                anchors.fill: parent
                visible: !root.liquid
                pressEnabled: Glass.theme.pressHook && !root.liquid
                reducedMotion: root.reducedMotion
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: root.selected ? Glass.theme.prominentFill : "transparent"
                    border.width: 1
                    border.color: Glass.theme.outline
                }
            }

            T.AbstractButton {
                id: tappable
                objectName: root.chipKey
                anchors.fill: parent
                checkable: true
                checked: root.selected
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: root.label
                Accessible.checkable: true
                Accessible.checked: root.selected
                onClicked: root.toggle()
                background: Rectangle {
                    radius: root.liquid ? 17 : 8
                    color: "transparent"
                    border.width: tappable.visualFocus ? 2 : 0
                    border.color: root.liquid ? Qt.rgba(1, 1, 1, 0.6) : Glass.theme.accent
                }
                contentItem: Item {}
            }

            Row {
                id: content
                anchors.centerIn: parent
                spacing: 6
                Image {
                    visible: root.icon !== ""
                    source: root.icon
                    sourceSize: Qt.size(16, 16)
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: root.label
                    textFormat: Text.PlainText
                    color: root.foreground
                    font.pointSize: (root.liquid ? 16 : 12.5) * 0.75  // pixels at 96 dpi
                    font.weight: root.liquid ? Font.Normal : Font.Medium
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
