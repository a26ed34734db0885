import QtQuick
import QtQuick.Controls
import Tavro.Sources

// Leads through the unlock screen to every configured source, locked ones too.
Button {
    objectName: "show-hidden-sources-login"
    flat: true
    text: "\u25c9  " + l10n.messages.navShowHiddenServers
    property AddSourceViewModel model: AddSourceViewModel {}
    onClicked: model.showHidden()
}
