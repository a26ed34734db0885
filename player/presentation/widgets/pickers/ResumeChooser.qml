import QtQuick
import QtQuick.Controls

// Resume or start over. Only Escape closes it without an answer; "Resume"
// has the keyboard focus when it opens.
OsdDialog {
    id: dialog
    objectName: "resume-dialog"
    // Given before the view completes (initial properties or the route's arguments).
    property var chooser
    title: l10n.messages.resumeTitle
    dismissible: false
    onDismissed: if (chooser && !chooser.closed) chooser.dismiss()
    onOpened: resumeButton.forceActiveFocus()
    actions: [
        Button {
            id: resumeButton
            objectName: "resume-resume"
            text: l10n.messages.commonResume
            highlighted: true
            onClicked: dialog.chooser.choose(1)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        },
        Button {
            objectName: "resume-start-over"
            text: l10n.messages.resumeStartOver
            flat: true
            onClicked: dialog.chooser.choose(0)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    ]
    content: Component {
        Column {
            width: dialog.width
            spacing: 0
            Text { objectName: "resume-message"; x: 24; width: parent.width - 48; text: dialog.chooser.extra.message; textFormat: Text.PlainText; color: Qt.rgba(1, 1, 1, 0.7); font.pixelSize: 14; wrapMode: Text.Wrap }
            Item { width: 1; height: 12 }
            Text { objectName: "resume-prompt"; x: 24; width: parent.width - 48; text: dialog.chooser.extra.prompt; textFormat: Text.PlainText; color: Qt.rgba(1, 1, 1, 0.7); font.pixelSize: 14; wrapMode: Text.Wrap }
            Item { width: 1; height: 8 }
            Rectangle {
                x: 24; width: parent.width - 48; height: 4; radius: 2; color: Qt.rgba(1, 1, 1, 0.15)
                Rectangle { width: parent.width * dialog.chooser.extra.fraction; height: parent.height; radius: 2; color: "#4f8cff" }
            }
            Item { width: 1; height: 4 }
            Item {
                x: 24; width: parent.width - 48; height: 18
                Text { objectName: "resume-position"; text: dialog.chooser.extra.position; textFormat: Text.PlainText; color: Qt.rgba(1, 1, 1, 0.6); font.pixelSize: 12 }
                Text { objectName: "resume-duration"; anchors.right: parent.right; text: dialog.chooser.extra.duration; textFormat: Text.PlainText; color: Qt.rgba(1, 1, 1, 0.6); font.pixelSize: 12 }
            }
        }
    }
}
