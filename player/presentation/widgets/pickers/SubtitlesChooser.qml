import QtQuick
import QtQuick.Controls
import "qrc:/tavro/video_controls"

// The subtitle sheet: tracks and "Off", the delay and the online search with
// its languages, results and download. The sheet's state is the C++ model
// behind `chooser.sheet`.
OsdSheet {
    id: root
    objectName: "subtitle-sheet"
    // Given before the view completes (initial properties or the route's arguments).
    property var chooser
    readonly property var sheet: chooser.sheetObject
    readonly property var v: sheet ? sheet.view : ({})
    scrollControlled: true
    maxHeightShare: 0.85
    onDismissed: if (chooser && !chooser.closed) chooser.dismiss()

    component Divider: Rectangle { width: root.width; height: 1; color: Qt.rgba(1, 1, 1, 0.1) }
    // The subtitle size, stepped from small to extra large on the setting
    // the sheet was opened with.
    component SubtitleSizeStepper: Column {
        width: root.width
        Divider {}
        Text { x: 24; topPadding: 10; text: l10n.messages.settingsSubtitleSizeTitle; color: Qt.rgba(1, 1, 1, 0.7); font.pixelSize: 13 }
        Row {
            x: 24; spacing: 12; bottomPadding: 8
            ControlButton { objectName: "subtitle-size-decrement"; glyph: "minus"; extent: 36; iconSize: 18; enabled: !!root.v.canShrink; tooltip: l10n.messages.subtitleSizeSmaller; onPressed: root.sheet.smallerSize() }
            Text { objectName: "subtitle-size-value"; anchors.verticalCenter: parent.verticalCenter; text: root.v.sizeText || ""; textFormat: Text.PlainText; color: "#f2f2f2"; font.pixelSize: 15; font.bold: true }
            ControlButton { objectName: "subtitle-size-increment"; glyph: "plus"; extent: 36; iconSize: 18; enabled: !!root.v.canGrow; tooltip: l10n.messages.subtitleSizeLarger; onPressed: root.sheet.largerSize() }
        }
    }
    component Progress: Column {
        property string label
        width: root.width
        topPadding: 32; bottomPadding: 32; spacing: 12
        BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: true; palette.dark: "#4f8cff" }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: parent.label; textFormat: Text.PlainText; color: Qt.rgba(1, 1, 1, 0.7); font.pixelSize: 14 }
    }

    Column {
        width: root.width
        Text { x: 24; height: 44; verticalAlignment: Text.AlignVCenter; text: l10n.messages.commonSubtitles; color: "#f2f2f2"; font.pixelSize: 18; font.weight: Font.DemiBold }

        // Tracks
        Column {
            objectName: "subtitle-sheet-tracks"
            visible: root.v.mode === "tracks"
            width: root.width
            ChoiceRow { objectName: "subtitle-off"; title: l10n.messages.commonOff; selected: !!root.v.offSelected; onChosen: root.sheet.chooseOff() }
            Divider {}
            Repeater {
                model: root.v.tracks || []
                ChoiceRow {
                    objectName: "subtitle-track-" + index
                    title: modelData.title; subtitle: modelData.subtitle; selected: modelData.selected
                    onChosen: root.sheet.chooseTrack(index)
                }
            }
            Column {
                visible: (root.v.tracks || []).length === 0
                width: root.width
                topPadding: 16; bottomPadding: 16; spacing: 12
                Text { objectName: "subtitle-no-tracks"; anchors.horizontalCenter: parent.horizontalCenter; text: l10n.messages.subtitleNoTracks; color: Qt.rgba(1, 1, 1, 0.7); font.pixelSize: 14 }
                Button { objectName: "subtitle-sheet-empty-search"; anchors.horizontalCenter: parent.horizontalCenter; text: l10n.messages.subtitleSearchOnline; highlighted: true; onClicked: root.sheet.startSearch() }
            }
            Column {
                visible: !!root.v.delayShown
                width: root.width
                Divider {}
                Text { x: 24; topPadding: 10; text: l10n.messages.subtitleDelayTitle; color: Qt.rgba(1, 1, 1, 0.7); font.pixelSize: 13 }
                Row {
                    x: 24; spacing: 12
                    ControlButton { objectName: "subtitle-delay-decrement"; glyph: "minus"; extent: 36; iconSize: 18; tooltip: l10n.messages.subtitleDelayAmount("-100"); onPressed: root.sheet.nudgeDelay(-100) }
                    Text { objectName: "subtitle-delay-value"; anchors.verticalCenter: parent.verticalCenter; text: root.v.delayText || ""; textFormat: Text.PlainText; color: "#f2f2f2"; font.pixelSize: 15; font.bold: true }
                    ControlButton { objectName: "subtitle-delay-increment"; glyph: "plus"; extent: 36; iconSize: 18; tooltip: l10n.messages.subtitleDelayAmount("+100"); onPressed: root.sheet.nudgeDelay(100) }
                }
                Row {
                    anchors.right: parent.right; anchors.rightMargin: 16
                    Button { objectName: "subtitle-delay-reset"; palette.buttonText: Qt.rgba(1, 1, 1, 0.85); flat: true; text: l10n.messages.commonReset; onClicked: root.sheet.resetDelay() }
                    Button { objectName: "subtitle-delay-save"; palette.buttonText: Qt.rgba(1, 1, 1, 0.85); visible: !!root.v.canSaveDelay; flat: true; text: l10n.messages.commonSave; onClicked: root.sheet.storeDelay() }
                }
                Text { visible: (root.v.delayError || "").length > 0; x: 24; text: root.v.delayError || ""; textFormat: Text.PlainText; color: "#E8B27C"; font.pixelSize: 12 }
            }
            SubtitleSizeStepper { objectName: "subtitle-size-stepper" }
            Column {
                visible: (root.v.tracks || []).length > 0
                width: root.width
                Divider {}
                ChoiceRow { objectName: "subtitle-search-online"; title: l10n.messages.subtitleSearchOnline; onChosen: root.sheet.startSearch() }
            }
        }

        Progress { visible: root.v.mode === "searching"; label: l10n.messages.subtitleSearchSearching }
        Progress { visible: root.v.mode === "downloading"; label: l10n.messages.subtitleSearchDownloading }

        // Results
        Column {
            objectName: "subtitle-sheet-results"
            visible: root.v.mode === "results"
            width: root.width
            spacing: 6
            Button { objectName: "subtitle-back-to-tracks"; palette.buttonText: Qt.rgba(1, 1, 1, 0.85); x: 12; flat: true; text: "← " + l10n.messages.subtitleBackToTracks; onClicked: root.sheet.showTracks() }
            Flow {
                x: 24; width: root.width - 48; spacing: 6
                Repeater {
                    model: root.v.chips || []
                    Rectangle {
                        objectName: "language-chip-" + modelData.code
                        height: 28; radius: 14
                        width: chipText.implicitWidth + 20
                        color: modelData.selected ? "#4f8cff" : Qt.rgba(1, 1, 1, 0.06)
                        Text { id: chipText; anchors.centerIn: parent; text: modelData.label; textFormat: Text.PlainText; color: modelData.selected ? "white" : Qt.rgba(1, 1, 1, 0.8); font.pixelSize: 12; font.weight: modelData.selected ? Font.DemiBold : Font.Normal }
                        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.sheet.toggleLanguage(modelData.code) }
                    }
                }
            }
            Text { objectName: "subtitle-search-message"; visible: (root.v.message || "").length > 0; x: 24; width: root.width - 48; text: root.v.message || ""; textFormat: Text.PlainText; color: "#E8B27C"; font.pixelSize: 13; wrapMode: Text.Wrap }
            Repeater {
                model: root.v.notices || []
                Text { objectName: modelData.key; x: 24; text: modelData.text; textFormat: Text.PlainText; color: modelData.warning ? "#E8B27C" : Qt.rgba(1, 1, 1, 0.6); font.pixelSize: 12 }
            }
            Text { objectName: "subtitle-no-results"; visible: (root.v.results || []).length === 0; x: 24; width: root.width - 48; text: root.v.noResultsText || ""; textFormat: Text.PlainText; color: Qt.rgba(1, 1, 1, 0.7); font.pixelSize: 14; wrapMode: Text.Wrap }
            Repeater {
                model: root.v.results || []
                ChoiceRow {
                    objectName: modelData.key
                    title: modelData.title
                    subtitle: [modelData.language, modelData.exactMatch ? l10n.messages.subtitleSearchExactMatch : "",
                               modelData.rating.length > 0 ? "★ " + modelData.rating : "", modelData.provider]
                              .filter(s => s.length > 0).join("  ·  ")
                    onChosen: root.sheet.downloadResult(index)
                }
            }
        }
    }
}
