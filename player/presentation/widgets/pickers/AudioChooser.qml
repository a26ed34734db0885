import QtQuick

// The audio track sheet.
OsdSheet {
    id: sheet
    objectName: "audio-sheet"
    // Given before the view completes (initial properties or the route's arguments).
    property var chooser
    onDismissed: if (chooser && !chooser.closed) chooser.dismiss()
    Column {
        width: sheet.width
        Text { x: 24; height: 44; verticalAlignment: Text.AlignVCenter; text: l10n.messages.audioTracksTitle; color: "#f2f2f2"; font.pixelSize: 18; font.weight: Font.DemiBold }
        Text {
            objectName: "audio-sheet-empty"
            visible: sheet.chooser.rows.length === 0
            x: 24; height: 48; verticalAlignment: Text.AlignVCenter
            text: l10n.messages.audioTracksEmpty; color: Qt.rgba(1, 1, 1, 0.6); font.pixelSize: 14
        }
        Repeater {
            model: sheet.chooser.rows
            ChoiceRow {
                objectName: "audio-track-" + index
                title: modelData.title; subtitle: modelData.subtitle; selected: modelData.selected
                onChosen: sheet.chooser.choose(index)
            }
        }
    }
}
