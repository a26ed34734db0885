import QtQuick
import Tavro.Shell

// The column of banners over the page (offline, server compatibility,
// update). It takes no height at all, top padding included, while no banner
// has height; otherwise the banners' height plus the top padding.
Item {
    id: area
    property string location: "/"
    property bool offline: false
    property real topPadding: 0

    objectName: "shell-banners"
    implicitHeight: column.height > 0 ? column.height + topPadding : 0
    height: implicitHeight
    clip: true

    ShellBanners { id: slots }

    Column {
        id: column
        y: area.topPadding
        width: area.width
        Repeater {
            model: slots.components(area.offline)
            delegate: Loader {
                required property var modelData
                width: column.width
                source: modelData
                property string location: area.location
            }
        }
    }
}
