import QtQuick
import QtQuick.Controls
import Tavro.Theme

// Beside the actions: the watched line or the progress with what remains,
// the tag chips, a description and the rating.
Column {
    id: column

    property var model          // a DetailPageModel

    objectName: "detail-tags"
    spacing: 0

    Row {
        objectName: "detail-watched-line"
        visible: column.model.watchedCaption.length > 0
        spacing: 8
        bottomPadding: 18
        Label { text: "\u2714"; color: "#12C68B"; font.pixelSize: 14 }
        Label {
            text: column.model.watchedCaption
            textFormat: Text.PlainText
            color: Theme.palette.textSecondary
            font: Theme.text.bodySmall.font
        }
    }
    Column {
        objectName: "detail-progress"
        visible: column.model.progress >= 0
        width: Math.min(column.width, 360)
        spacing: 6
        bottomPadding: 18
        Rectangle {
            width: parent.width; height: 4; radius: 3
            color: Theme.palette.surfaceHighest
            Rectangle {
                width: parent.width * Math.max(0, Math.min(1, column.model.progress)); height: parent.height; radius: 3
                color: Theme.palette.primary
            }
        }
        Label {
            objectName: "detail-progress-caption"
            visible: text.length > 0
            text: column.model.progressCaption
            textFormat: Text.PlainText
            color: Theme.palette.textSecondary
            font: Theme.text.bodySmall.font
        }
    }
    Flow {
        visible: column.model.tags.length > 0
        width: column.width
        spacing: 8
        bottomPadding: 18
        Repeater {
            model: column.model.tags
            Rectangle {
                required property string modelData
                required property int index
                objectName: "detail-tag-" + index
                width: tagText.implicitWidth + 22; height: tagText.implicitHeight + 12
                radius: 8
                color: Qt.rgba(1, 1, 1, 0.12)
                Label {
                    id: tagText
                    anchors.centerIn: parent
                    text: parent.modelData
                    textFormat: Text.PlainText
                    color: Theme.palette.textPrimary
                    font.pixelSize: 13; font.weight: Font.DemiBold
                }
            }
        }
    }
    Label {
        objectName: "detail-description"
        visible: text.length > 0
        width: column.width
        bottomPadding: 14
        text: column.model.description
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        lineHeight: 1.4
        color: Theme.palette.textSecondary
        font: Theme.text.bodyMedium.font
    }
    Row {
        objectName: "detail-rating"
        visible: column.model.ratingText.length > 0
        spacing: 6
        Label { text: "\u2605"; color: Theme.palette.primary; font.pixelSize: 15 }
        Label { text: column.model.ratingText; textFormat: Text.PlainText; color: Theme.palette.textPrimary; font.weight: Font.Bold }
        Label { text: "TMDB"; color: Theme.palette.textSecondary; font.pixelSize: 12; anchors.verticalCenter: parent.verticalCenter }
    }
}
