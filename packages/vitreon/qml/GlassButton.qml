// A labelled pill button. Liquid look: a control surface with the lens, the
// pointer-following interaction and a hit target of at least 44. Frosted
// look: an outlined button (2-pixel accent outline while focused) with at
// least 48 of tap height.
import QtQuick
import QtQuick.Templates as T
import Vitreon

Item {
    id: root

    property string label
    property real buttonHeight: 50
    property string buttonKey: ""
    property bool grouped: false
    property bool reducedMotion: Motion.reduced
    signal pressed()

    readonly property bool liquid: Glass.liquid
    readonly property real tapInset: liquid ? 0 : Math.max(0, (48 - buttonHeight) / 2)

    implicitWidth: liquid ? liquidLook.implicitWidth : frostedButton.implicitWidth
    implicitHeight: liquid ? Math.max(buttonHeight, 44) : buttonHeight + 2 * tapInset
    activeFocusOnTab: false

    // --- liquid ---
    GlassHitTarget {
        id: liquidLook
        visible: root.liquid
        anchors.fill: parent
        heldHeight: root.buttonHeight
        onTapped: root.pressed()

        GlassInteraction {
            id: interaction
            reducedMotion: root.reducedMotion
            implicitWidth: liquidLabel.implicitWidth + 28
            implicitHeight: root.buttonHeight

            GlassControlSurface {
                anchors.fill: parent
                radius: height / 2
                grouped: root.grouped

                T.AbstractButton {
                    id: liquidTappable
                    objectName: root.buttonKey
                    anchors.fill: parent
                    focusPolicy: root.liquid ? Qt.StrongFocus : Qt.NoFocus
                    Accessible.role: Accessible.Button
                    Accessible.name: root.label
                    onClicked: root.pressed()
                    background: Rectangle {
                        radius: height / 2
                        color: "transparent"
                        border.width: liquidTappable.visualFocus ? 2 : 0
                        border.color: Qt.rgba(1, 1, 1, 0.6)
                    }
                    contentItem: Text {
                        id: liquidLabel
                        text: root.label
                        textFormat: Text.PlainText
                        color: Glass.theme.onGlass
                        font.family: Glass.theme.displayFontFamily
                        font.pixelSize: 17
                        font.weight: Font.Normal
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        leftPadding: 14
                        rightPadding: 14
                    }
                }
            }
        }
    }

    // --- frosted ---
    PressScale {
        visible: !root.liquid
        anchors.fill: parent
        anchors.topMargin: root.tapInset
        anchors.bottomMargin: root.tapInset
        pressEnabled: Glass.theme.pressHook && !root.liquid
        reducedMotion: root.reducedMotion

        T.Button {
            id: frostedButton
            objectName: root.liquid ? "" : root.buttonKey
            anchors.fill: parent
            text: root.label
            focusPolicy: root.liquid ? Qt.NoFocus : Qt.StrongFocus
            implicitHeight: root.buttonHeight
            implicitWidth: frostedText.implicitWidth + 32
            onClicked: root.pressed()
            contentItem: Text {
                id: frostedText
                text: root.label
                textFormat: Text.PlainText
                color: Glass.theme.textPrimary
                font.pixelSize: 15
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: Glass.theme.controlRadius
                color: frostedButton.pressed ? "#1f000000" : frostedButton.hovered ? "#0affffff" : "transparent"
                border.width: frostedButton.visualFocus ? 2 : 1
                border.color: frostedButton.visualFocus ? Glass.theme.accent : Glass.theme.outline
            }
        }
    }

    // The band above and below the frosted button taps it too.
    TapHandler {
        enabled: !root.liquid
        onTapped: root.pressed()
    }
}
