import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Theme
import "qrc:/tavro/video_controls"

// The notice every add-files screen starts with: its kind of library
// ("folder", "s3", "smb", "webdav") is experimental. A card in the theme's
// tertiary container colours, the flask beside the text, both aligned to the
// top.
Rectangle {
    id: notice
    property string kind
    // The tertiary container pair of the dark themes.
    readonly property color container: "#3b3250"
    readonly property color foreground: "#e8ddff"
    Layout.fillWidth: true
    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: container
    RowLayout {
        id: row
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 12
        Glyph {
            Layout.alignment: Qt.AlignTop
            width: 20; height: 20
            implicitWidth: 20; implicitHeight: 20
            name: "flask"
            color: notice.foreground
        }
        Label {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            text: l10n.messages.filesExperimentalNoticeFor(notice.kind)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: notice.foreground
            font: Theme.text.bodyMedium.font
        }
    }
}
