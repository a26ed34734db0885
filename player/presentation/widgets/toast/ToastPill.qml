// The look of a toast: a mark (the caller's icon for info, a check for
// success, an error mark, a spinner for progress), the message (three lines
// at most) and an optional action. Liquid look: frosted glass with radius 24;
// frosted look: a solid stadium with a hairline and a deep shadow. Screen
// readers hear it as an alert.
import QtQuick
import QtQuick.Controls
import Tavro.Theme
import Vitreon

Item {
    id: pill

    property string message
    property string kind: "info"
    property string icon: ""
    property string actionLabel: ""
    signal actionPressed()

    readonly property bool liquid: Theme.liquid
    readonly property bool hasMark: kind !== "info" || icon !== ""

    objectName: "toast-pill"
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    implicitWidth: Math.min(420, row.implicitWidth + 32)
    implicitHeight: Math.max(liquid ? 48 : 0, row.implicitHeight + 24)

    GlassShadow {
        anchors.fill: parent
        radius: pill.liquid ? 24 : height / 2
        shadows: pill.liquid ? [{ color: "#1a000000", x: 0, y: 4, blur: 16 }]
                             : [{ color: "#8c000000", x: 0, y: 12, blur: 32 }, { color: "#66000000", x: 0, y: 2, blur: 6 }]
    }
    GlassSurface {
        anchors.fill: parent
        visible: pill.liquid
        frosted: true
        blurSigma: 10
        hasColor: true
        color: Qt.rgba(Theme.palette.surfaceHigh.r, Theme.palette.surfaceHigh.g, Theme.palette.surfaceHigh.b, 0.8)
        borderColor: "#14ffffff"
        borderWidth: 1
        radius: 24
        fillOpacity: 0.8
        profile: "control"
    }
    Rectangle {
        objectName: "toast-pill-frosted"
        anchors.fill: parent
        visible: !pill.liquid
        radius: height / 2
        color: Theme.palette.surfaceHigh
        border.width: 1
        border.color: Theme.roles.hairline
    }

    Row {
        id: row
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        Item {
            visible: pill.hasMark
            width: pill.hasMark ? 28 : 0
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            Text {
                visible: pill.kind === "success" || pill.kind === "error" || (pill.kind === "info" && pill.icon !== "" && pill.icon.indexOf(":") < 0)
                text: pill.kind === "success" ? "\u2714" : pill.kind === "error" ? "\u26a0" : pill.icon
                textFormat: Text.PlainText
                color: pill.kind === "success" ? "#12c68b" : pill.kind === "error" ? "#f04d4d" : Theme.palette.textSecondary
                font.pixelSize: 16
                anchors.verticalCenter: parent.verticalCenter
            }
            Image {
                visible: pill.kind === "info" && pill.icon.indexOf(":") >= 0
                source: visible ? pill.icon : ""
                sourceSize: Qt.size(18, 18)
                anchors.verticalCenter: parent.verticalCenter
            }
            BusyIndicator {
                visible: pill.kind === "progress"
                running: visible
                width: 16
                height: 16
                padding: 0
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Text {
            id: messageText
            width: Math.min(implicitWidth, 420 - 32 - (pill.hasMark ? 28 : 0) - (pill.actionLabel !== "" ? action.width + 12 : 0))
            text: pill.message
            textFormat: Text.PlainText
            color: Theme.palette.textPrimary
            font.pixelSize: 14
            maximumLineCount: 3
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { width: pill.actionLabel !== "" ? 12 : 0; height: 1 }
        Button {
            id: action
            objectName: "toast-action"
            visible: pill.actionLabel !== ""
            flat: true
            text: pill.actionLabel
            width: Math.min(implicitWidth, 194)
            implicitHeight: 32
            horizontalPadding: 8
            verticalPadding: 0
            anchors.verticalCenter: parent.verticalCenter
            contentItem: Text {
                text: action.text
                textFormat: Text.PlainText
                color: Theme.palette.primary
                font.pixelSize: 14
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: pill.actionPressed()
        }
    }
}
