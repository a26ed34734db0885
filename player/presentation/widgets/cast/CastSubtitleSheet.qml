import QtQuick
import QtQuick.Controls
import Tavro.Theme
import "qrc:/tavro/video_controls"
import "qrc:/tavro/pickers"

// Which of the cast's subtitles the receiver shows: "Off", then each track
// (its label over its language). Answers the row's index; a sheet closed
// any other way answers nothing.
OsdSheet {
    id: sheet
    property var route: null
    property var rows: []
    objectName: "cast-subtitle-sheet"

    Column {
        id: list
        width: sheet.width
        Repeater {
            model: sheet.rows
            ItemDelegate {
                id: row
                required property var modelData
                required property int index
                objectName: modelData.key
                width: list.width
                focusPolicy: Qt.StrongFocus
                activeFocusOnTab: true
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: if (sheet.route) sheet.route.close(index)
                contentItem: Row {
                    spacing: 14
                    Glyph {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 22; height: 22
                        name: row.modelData.off ? "subtitles-off" : "subtitles"
                        color: Qt.rgba(1, 1, 1, 0.7)
                    }
                    Column {
                        width: row.availableWidth - 80
                        anchors.verticalCenter: parent.verticalCenter
                        Text { width: parent.width; text: row.modelData.title; textFormat: Text.PlainText; elide: Text.ElideRight; color: "#f2f2f2"; font.pixelSize: 15 }
                        Text {
                            visible: row.modelData.subtitle.length > 0
                            text: row.modelData.subtitle
                            textFormat: Text.PlainText
                            color: Qt.rgba(1, 1, 1, 0.6)
                            font.pixelSize: 12
                        }
                    }
                    Glyph {
                        objectName: row.modelData.key + "-check"
                        visible: row.modelData.selected
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20; height: 20
                        name: "check"
                        color: Theme.palette.primary
                    }
                }
            }
        }
    }
}
