import QtQuick

// Which file of an item to play.
OsdSheet {
    id: sheet
    objectName: "version-sheet"
    // Given before the view completes (initial properties or the route's arguments).
    property var chooser
    onDismissed: if (chooser && !chooser.closed) chooser.dismiss()
    Column {
        width: sheet.width
        Text { x: 24; height: 44; verticalAlignment: Text.AlignVCenter; text: l10n.messages.downloadSelectQuality; color: "#f2f2f2"; font.pixelSize: 18; font.bold: true }
        Repeater {
            model: sheet.chooser.rows
            ChoiceRow {
                objectName: "version-" + index
                title: modelData.title; subtitle: modelData.subtitle; chevron: true
                onChosen: sheet.chooser.choose(index)
            }
        }
    }
}
