import QtQuick
import QtQuick.Controls
import Tavro.Theme

// A server's monogram: the product initial on the primary colour for the own
// server, the kind's letter on a plain tile for the others, a folder for files.
Rectangle {
    id: mono
    property string kind
    property string letter
    property real size: 44
    width: size
    height: size
    radius: 13
    readonly property bool own: kind === "tavro"
    color: own ? Theme.palette.primary : Theme.palette.surfaceHigh
    border.width: own ? 0 : 1
    border.color: Theme.palette.border

    Label {
        visible: mono.letter !== ""
        anchors.centerIn: parent
        text: mono.letter
        textFormat: Text.PlainText
        font.pixelSize: 18
        font.weight: Font.Bold
        color: mono.own ? Theme.palette.onPrimary : Theme.palette.textPrimary
    }
    HubIcon {
        visible: mono.letter === ""
        anchors.centerIn: parent
        name: "folder"
        size: 20
        color: Theme.palette.textPrimary
    }
}
