// The title (and an optional subtitle) above a choice grid.
import QtQuick
import QtQuick.Layouts
import Tavro.Theme

ColumnLayout {
    id: heading

    property string title: ""
    property string subtitle: ""

    Layout.fillWidth: true
    Layout.bottomMargin: 12
    spacing: 2

    Text {
        objectName: "settings-grid-heading-title"
        Layout.fillWidth: true
        text: heading.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 15
        font.weight: Font.Medium
        color: Theme.palette.textPrimary
    }
    Text {
        objectName: "settings-grid-heading-subtitle"
        visible: heading.subtitle !== ""
        Layout.fillWidth: true
        text: heading.subtitle
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.text.bodySmall.font
        color: Theme.palette.textSecondary
    }
}
