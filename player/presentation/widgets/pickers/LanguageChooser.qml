import QtQuick

// The interface language: the system's, or one of the catalogues.
OsdDialog {
    id: dialog
    objectName: "language-dialog"
    // Given before the view completes (initial properties or the route's arguments).
    property var chooser
    title: l10n.messages.settingsLanguageTitle
    onDismissed: if (chooser && !chooser.closed) chooser.dismiss()
    content: Component {
        Column {
            width: dialog.width
            Repeater {
                model: dialog.chooser.rows
                ChoiceRow {
                    objectName: modelData.key
                    title: modelData.title; selected: modelData.selected
                    focus: modelData.selected
                    onChosen: dialog.chooser.choose(index)
                }
            }
        }
    }
}
