import QtQuick
import QtQuick.Layouts
import Tavro.Theme
import "qrc:/tavro/video_controls"

// One notice of the backup card: its icon (the error colour for an error,
// else the palette's primary), its text in semi-bold, then the controls that
// act on it, each a focus stop of its own. The notice itself takes no tap.
Item {
    id: notice

    property string icon: ""
    property string text: ""
    property bool error: false
    // The action controls, in order at the notice's end.
    default property alias actions: actionRow.data

    Layout.fillWidth: true
    implicitHeight: line.implicitHeight + 20

    RowLayout {
        id: line
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        anchors.leftMargin: 16
        anchors.rightMargin: 10
        spacing: 12

        Glyph {
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            Layout.alignment: Qt.AlignTop
            name: notice.icon
            color: notice.error ? Theme.error : Theme.palette.primary
        }
        Text {
            objectName: "backup-notice-text"
            Layout.fillWidth: true
            text: notice.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.text.bodyLarge.font.pixelSize
            font.weight: Font.DemiBold
            color: notice.error ? Theme.error : Theme.palette.textPrimary
        }
        RowLayout {
            id: actionRow
            spacing: 4
        }
    }
}
