import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// What a folder holds: movies, TV shows, or both.
ColumnLayout {
    id: picker
    property int kind: 2
    property bool enabledPicker: true
    property string keyPrefix: "files-kind"
    signal chosen(int kind)
    spacing: 4
    Label { text: l10n.messages.filesKindLabel; opacity: 0.8 }
    ComboBox {
        objectName: picker.keyPrefix
        Layout.fillWidth: true
        enabled: picker.enabledPicker
        model: [l10n.messages.filesKindMovies, l10n.messages.filesKindSeries, l10n.messages.filesKindMixed]
        currentIndex: picker.kind
        onActivated: (index) => picker.chosen(index)
    }
}
