// Buttons: `highlighted` is the filled button (white, dark text), `flat` the
// text button, any other the outlined button. The liquid look draws pills;
// the frosted look draws rounded rectangles with flat hover and press
// overlays. Both draw a 2-pixel accent border while focused from the keyboard.
// A button narrower than its label elides it, or, when it `wrapsLabel`,
// gives it a second line.
import QtQuick
import QtQuick.Templates as T
import Tavro.Theme
import "activation.js" as Activation

T.Button {
    id: control

    Keys.onPressed: (event) => Activation.handleKey(control, event)

    readonly property bool liquidLook: Theme.liquid
    readonly property bool filled: control.highlighted
    readonly property bool outlined: !control.highlighted && !control.flat

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding,
                            liquidLook ? 0 : (control.flat ? 0 : 64))
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             liquidLook ? 0 : (filled ? 44 : outlined ? 40 : 0))

    horizontalPadding: control.flat ? 16 : 24
    verticalPadding: filled ? 14 : outlined ? 12 : 8
    spacing: 8
    opacity: enabled ? 1 : 0.38

    font.family: liquidLook ? "Outfit" : "Inter"
    font.pixelSize: 15
    font.weight: liquidLook && filled ? Font.Bold : Font.DemiBold

    icon.width: 18
    icon.height: 18
    icon.color: contentColor

    readonly property color contentColor: filled ? Theme.palette.background : Theme.palette.textPrimary
    property bool wrapsLabel: false

    // Icon and label sit in the middle of a button wider than they are (one
    // that fills its row); the label elides when the button is narrower.
    contentItem: Item {
        id: content
        readonly property bool hasIcon: control.icon.source.toString() !== ""
        readonly property real iconRoom: hasIcon ? control.icon.width + control.spacing : 0
        // A wrapping label's own width follows its lines; its one-line
        // width comes from the metrics instead.
        readonly property real labelWidth: control.wrapsLabel ? Math.ceil(oneLine.advanceWidth) : label.implicitWidth
        implicitWidth: iconRoom + labelWidth
        TextMetrics {
            id: oneLine
            font: control.font
            text: control.wrapsLabel ? control.text : ""
        }
        implicitHeight: Math.max(hasIcon ? control.icon.height : 0, label.implicitHeight)
        Row {
            anchors.centerIn: parent
            spacing: control.spacing
            Image {
                visible: content.hasIcon
                source: control.icon.source
                sourceSize: Qt.size(control.icon.width, control.icon.height)
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: label
                objectName: "button-label"
                width: Math.min(content.labelWidth, Math.max(0, content.width - content.iconRoom))
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.contentColor
                wrapMode: control.wrapsLabel ? Text.WordWrap : Text.NoWrap
                maximumLineCount: control.wrapsLabel ? 2 : 1
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    background: Rectangle {
        implicitHeight: 36
        radius: control.liquidLook ? height / 2 : Theme.roles.controlRadius
        color: control.filled ? "#ffffff"
             : control.outlined ? (control.liquidLook ? "#24ffffff" : "#12ffffff")
             : "transparent"
        border.width: control.visualFocus ? 2 : (control.outlined && !control.liquidLook ? 1 : 0)
        border.color: control.visualFocus ? Theme.palette.primary : Theme.roles.outline

        // Flat state overlays of the frosted look (the liquid look keeps the
        // toolkit's own hover and press tints).
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.pressed ? Theme.roles.pressedOverlay
                 : control.hovered ? Theme.roles.hoverOverlay
                 : "transparent"
        }
    }
}
