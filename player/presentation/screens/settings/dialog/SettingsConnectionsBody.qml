import QtQuick
import Tavro.Connections

// The connections pane's body: the hub, revealing the section its page holds.
ConnectionsHubBody {
    required property SettingsPane page
    objectName: "settings-connections-hub"
    leftPad: page.bodyLeft
    topPad: page.bodyTop
    rightPad: page.bodyRight
    bottomPad: page.bodyBottom
    embedded: true
    section: page.pendingSection
}
