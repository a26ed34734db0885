import QtQuick
import QtQuick.Templates as T
import Tavro.Theme

T.CheckBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    spacing: 10
    padding: 6
    opacity: enabled ? 1 : 0.38

    indicator: Rectangle {
        x: control.mirrored ? control.width - width - control.rightPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 18
        implicitHeight: 18
        radius: Theme.liquid ? 4 : 5
        color: control.checkState !== Qt.Unchecked ? Theme.palette.primary : "transparent"
        border.width: control.checkState !== Qt.Unchecked ? 0 : (Theme.liquid ? 2 : 1.5)
        border.color: Theme.liquid ? Theme.palette.border : Theme.roles.outline

        Text {
            anchors.centerIn: parent
            text: control.checkState === Qt.PartiallyChecked ? "\u2013" : "\u2713"
            visible: control.checkState !== Qt.Unchecked
            color: Theme.palette.onPrimary
            font.pixelSize: 13
            font.bold: true
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: "transparent"
            border.width: control.visualFocus ? 2 : 0
            border.color: Theme.palette.primary
        }
    }

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        textFormat: Text.PlainText
        font: Theme.text.bodyMedium.font
        color: Theme.palette.textPrimary
        verticalAlignment: Text.AlignVCenter
    }
}
