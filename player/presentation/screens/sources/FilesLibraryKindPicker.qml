import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Controls
import Tavro.Theme

// What a folder holds: movies, TV shows, or both. A labelled drop-down whose
// entries are keyed "files-kind-<kind>".
ColumnLayout {
    id: picker
    property int kind: 2
    property bool enabledPicker: true
    property string keyPrefix: "files-kind"
    property bool showCaption: true
    signal chosen(int kind)
    spacing: 4
    Label {
        visible: picker.showCaption
        text: l10n.messages.filesKindLabel
        color: Theme.palette.textSecondary
    }
    AppSelect {
        objectName: picker.keyPrefix
        enabled: picker.enabledPicker
        semanticLabel: l10n.messages.filesKindLabel
        items: [
            { value: 0, label: l10n.messages.filesKindMovies, key: "files-kind-movies" },
            { value: 1, label: l10n.messages.filesKindSeries, key: "files-kind-series" },
            { value: 2, label: l10n.messages.filesKindMixed, key: "files-kind-mixed" }
        ]
        value: picker.kind
        onChangedTo: (value) => picker.chosen(value)
    }
}
