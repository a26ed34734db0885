import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The notice every add-files screen starts with.
Rectangle {
    Layout.fillWidth: true
    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: "#3b3250"
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        Label { text: "\u2697"; font.pixelSize: 20; color: "#e8ddff" }
        Label {
            text: l10n.messages.filesExperimentalNotice
            wrapMode: Text.Wrap
            color: "#e8ddff"
            Layout.fillWidth: true
        }
    }
}
