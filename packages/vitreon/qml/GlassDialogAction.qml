// An action of GlassDialog. In the liquid look it keeps the caller's kind
// (`highlighted` filled, `flat` text, else outlined; `liquidColor` fills it,
// the red delete button for one); in the frosted look the dialog re-themes
// it: 44 high, radius 10, the primary (last) action white with dark text, or
// a translucent red with pink text in a destructive dialog.
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Vitreon

Button {
    id: action

    // Set by the dialog.
    property bool frostedLook: false
    property bool primaryAction: false
    property bool destructiveDialog: false
    property color liquidColor: "transparent"
    property bool pressHook: false

    readonly property bool themed: frostedLook && primaryAction && enabled

    // Enter activates the focused action as Space does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    implicitHeight: frostedLook ? Math.max(Glass.theme.controlHeight, implicitContentHeight)
                                : implicitContentHeight + topPadding + bottomPadding
    horizontalPadding: frostedLook ? 16 : 24
    verticalPadding: frostedLook ? 0 : 12

    contentItem: Text {
        text: action.text
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: action.themed ? (action.destructiveDialog ? "#ff8f8f" : Glass.theme.background)
             : (!action.frostedLook && action.liquidColor.a > 0) ? "white"
             : (!action.frostedLook && action.highlighted) ? Glass.theme.background
             : Glass.theme.textPrimary
    }

    background: Rectangle {
        implicitHeight: 44
        radius: action.frostedLook ? Glass.theme.controlRadius : height / 2
        color: action.themed ? (action.destructiveDialog ? Qt.rgba(Glass.theme.danger.r, Glass.theme.danger.g, Glass.theme.danger.b, 0.16)
                                                         : Glass.theme.prominentFill)
             : (!action.frostedLook && action.liquidColor.a > 0) ? action.liquidColor
             : (!action.frostedLook && action.highlighted) ? "white"
             : (!action.frostedLook && !action.flat) ? "#24ffffff"
             : "transparent"
        border.width: action.visualFocus ? 2 : 0
        border.color: Glass.theme.accent
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: action.pressed ? "#1f000000" : action.hovered ? "#0affffff" : "transparent"
        }
    }

    transform: Scale {
        origin.x: action.width / 2
        origin.y: action.height / 2
        xScale: action.pressHook && action.frostedLook && action.pressed ? 0.97 : 1
        yScale: xScale
    }
}
