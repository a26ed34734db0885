import QtQuick
import QtQuick.Controls
import Tavro.Sources

// The build channel after a title: "BETA" on beta builds, "DEV" on
// development builds, nothing on stable ones.
Rectangle {
    id: badge
    property string channel: BuildInfo.channel
    objectName: "channel-badge"
    visible: channel === "beta" || channel === "dev"
    implicitWidth: visible ? label.implicitWidth + 12 : 0
    implicitHeight: visible ? label.implicitHeight + 4 : 0
    radius: height / 2
    color: channel === "beta" ? "#F59E0B" : "#EF4444"
    Label {
        id: label
        anchors.centerIn: parent
        text: badge.channel === "beta" ? "BETA" : "DEV"
        font.pixelSize: 10
        font.weight: Font.Bold
        color: badge.channel === "beta" ? "#0F172A" : "white"
    }
}
