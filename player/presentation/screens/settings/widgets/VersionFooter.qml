// The running version under a settings surface: "Tavro Player 1.4.0" (with
// the channel's name on beta and dev builds). An empty version shows nothing
// and takes no space.
import QtQuick
import QtQuick.Layouts
import Tavro.Settings
import Tavro.Theme

Text {
    id: footer

    property string version: ""

    objectName: "version-footer"
    visible: version !== ""
    Layout.fillWidth: true
    Layout.preferredHeight: visible ? implicitHeight : 0
    height: visible ? implicitHeight : 0
    text: SettingsRules.versionFooterText(version)
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    font: Theme.text.bodySmall.font
    color: Theme.palette.textTertiary
}
