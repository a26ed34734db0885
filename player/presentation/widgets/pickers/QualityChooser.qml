import QtQuick
import QtQuick.Controls

// The quality dialog: the clamp note, one row per rung, and in the player
// the statistics switch, which flips in place without closing.
OsdDialog {
    id: dialog
    objectName: "quality-dialog"
    // Given before the view completes (initial properties or the route's arguments).
    property var chooser
    title: l10n.messages.qualityDialogTitle
    onDismissed: if (chooser && !chooser.closed) chooser.dismiss()
    actions: [
        Button {
            objectName: "quality-cancel"
            text: l10n.messages.commonCancel
            flat: true
            palette.buttonText: Qt.rgba(1, 1, 1, 0.6)
            onClicked: dialog.chooser.dismiss()
        }
    ]
    content: Component {
        Column {
            width: dialog.width
            Text {
                objectName: "quality-clamp-note"
                visible: dialog.chooser.extra.clampNote !== undefined
                x: 24; width: parent.width - 48; bottomPadding: 8
                text: dialog.chooser.extra.clampNote || ""
                textFormat: Text.PlainText
                color: "#E8B27C"; font.pixelSize: 12; wrapMode: Text.Wrap
            }
            Repeater {
                model: dialog.chooser.rows
                ChoiceRow {
                    objectName: modelData.key
                    radio: true
                    title: modelData.title; subtitle: modelData.subtitle; selected: modelData.selected
                    onChosen: dialog.chooser.choose(index)
                }
            }
            Rectangle { visible: stats.visible; width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.1) }
            Item {
                id: stats
                objectName: "quality-stats-toggle"
                visible: dialog.chooser.extra.statsEnabled !== undefined
                width: parent.width; height: 64
                Column {
                    x: 24; width: parent.width - 110; anchors.verticalCenter: parent.verticalCenter
                    Text { text: l10n.messages.settingsStatsOverlayTitle; color: "#f2f2f2"; font.pixelSize: 15 }
                    Text { width: parent.width; text: l10n.messages.qualityStatsToggleHint; color: Qt.rgba(1, 1, 1, 0.6); font.pixelSize: 12; wrapMode: Text.Wrap }
                }
                Switch {
                    anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter
                    checked: !!dialog.chooser.extra.statsEnabled
                    onToggled: dialog.chooser.toggleStats()
                }
            }
        }
    }
}
