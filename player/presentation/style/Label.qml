import QtQuick
import QtQuick.Templates as T
import Tavro.Theme

T.Label {
    textFormat: Text.PlainText
    color: Theme.palette.textPrimary
    linkColor: Theme.palette.primary
    font: Theme.text.bodyMedium.font
}
