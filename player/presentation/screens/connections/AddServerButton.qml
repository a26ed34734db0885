import QtQuick
import QtQuick.Controls
import Tavro.Theme

// "Add server", at the end of a servers header.
Button {
    objectName: "manage-add"
    flat: true
    text: "+  " + l10n.messages.navAddServer
}
