// A titled group of settings: the title, one card holding the rows, and an
// optional footer under the card.
import QtQuick
import QtQuick.Layouts
import Tavro.Theme

ColumnLayout {
    id: section

    property string title: ""
    property string footer: ""
    default property alias rows: card.rows

    Layout.fillWidth: true
    spacing: 8

    Text {
        objectName: "settings-section-title"
        visible: section.title !== ""
        Layout.fillWidth: true
        Layout.leftMargin: 4
        text: section.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.liquid ? Qt.rgba(Theme.palette.textPrimary.r, Theme.palette.textPrimary.g, Theme.palette.textPrimary.b, 0.8)
                            : Theme.palette.textSecondary
    }

    SettingsCard { id: card }

    Text {
        objectName: "settings-section-footer"
        visible: section.footer !== ""
        Layout.fillWidth: true
        Layout.leftMargin: 4
        text: section.footer
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.text.bodySmall.font
        color: Theme.palette.textSecondary
    }
}
