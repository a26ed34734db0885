import QtQuick
import Tavro.VideoSurface

// Text subtitles over the video: the player's current lines, trimmed and
// joined, centred at the bottom inside the lift's padding (16/0/16/24 at
// rest), scaled with the view unless a size is configured.
Item {
    id: view
    objectName: "subtitle-view"
    property var player
    property alias controller: state.controller
    property string fontFamily: "Inter"
    property real sizeFactor: 1          // the user's subtitle size
    property real textScale: 0           // 0: scale with the view
    readonly property string text: state.displayText(player && player.subtitleLines ? player.subtitleLines : [])

    TavroSubtitleViewState { id: state }

    property real padLeft: state.paddingLeft
    property real padRight: state.paddingRight
    property real padBottom: state.paddingBottom
    Behavior on padBottom { NumberAnimation { duration: state.paddingDurationMs } }

    Text {
        objectName: "subtitle-text"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: view.padLeft
        anchors.rightMargin: view.padRight
        anchors.bottomMargin: view.padBottom
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: view.text
        color: "white"
        style: Text.Outline
        styleColor: Qt.rgba(0, 0, 0, 0.8)
        font.family: view.fontFamily
        font.pixelSize: Math.max(1, Math.round(32 * view.sizeFactor * (view.textScale > 0 ? view.textScale : state.autoScale(view.width, view.height))))
    }
}
