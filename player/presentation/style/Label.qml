import QtQuick
import QtQuick.Templates as T
import Tavro.Theme

T.Label {
    color: Theme.palette.textPrimary
    linkColor: Theme.palette.primary
    font: Theme.text.bodyMedium.font
}
