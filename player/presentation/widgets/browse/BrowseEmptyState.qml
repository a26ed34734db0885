import QtQuick
import QtQuick.Controls
import Tavro.Theme
import "qrc:/tavro/video_controls"

// An empty listing: icon, message and the hint to add content.
Column {
    id: view
    property string message: ""
    property string icon: ""
    property string hint: l10n.messages.sourcesLibraryEmptyHint

    objectName: "browse-empty"
    spacing: 12
    width: Math.min(parent ? parent.width - 48 : 400, 480)

    Glyph {
        visible: view.icon.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        width: 48; height: 48
        name: view.icon
        color: Theme.palette.textTertiary
    }
    Label {
        objectName: "browse-empty-message"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: view.message
        textFormat: Text.PlainText
        color: Theme.palette.textPrimary
        font: Theme.text.titleLarge.font
    }
    Label {
        visible: view.hint.length > 0
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: view.hint
        textFormat: Text.PlainText
        color: Theme.palette.textSecondary
        font: Theme.text.bodyMedium.font
    }
}
