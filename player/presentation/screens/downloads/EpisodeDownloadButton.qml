import QtQuick
import QtQuick.Controls
import Tavro.Theme
import "qrc:/tavro/video_controls"

// The download button of one episode card: absent for an episode without a
// file, a green tick once downloaded, else a download icon. A tap in either
// state starts the download (a downloaded episode only says so). While the
// pointer is over it, its box takes a faint tint of its colour.
Item {
    id: button

    property var control            // an ItemDownloadControl
    property string episodeId
    readonly property bool shown: !!control && control.offered
    readonly property color tint: control && control.downloaded ? "#12C68B" : "white"
    property bool hovered: area.containsMouse

    objectName: "episode-download-" + episodeId
    visible: shown
    implicitWidth: shown ? 42 : 0
    implicitHeight: shown ? 42 : 0

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: button.hovered ? Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.15) : "transparent"
        Behavior on color { ColorAnimation { duration: 150 } }
    }
    Glyph {
        anchors.centerIn: parent
        width: 22; height: 22
        name: button.control && button.control.downloaded ? "check-circle" : "download"
        color: button.tint
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.control.start()
    }
    ToolTip.visible: area.containsMouse
    ToolTip.text: control && control.downloaded ? l10n.messages.commonDownloaded : l10n.messages.commonDownload
}
