import QtQuick
import Tavro.PlayButtons

// A dot on a never-started item, the count of unwatched episodes on a show
// or season, nothing on a watched or started one.
Item {
    id: indicator
    property var watched: undefined
    property var progress: undefined
    property var unwatchedCount: undefined
    property color primary: "#4f8cff"
    property color surfaceHighest: "#2a2f36"
    readonly property string mark: PlayButtonsMath.watchMark(watched, progress, unwatchedCount)
    width: mark === "pill" ? pill.width : (mark === "dot" ? 10 : 0)
    height: mark === "pill" ? pill.height : (mark === "dot" ? 10 : 0)
    Rectangle {
        objectName: "watch-indicator-dot"
        visible: indicator.mark === "dot"
        width: 10; height: 10; radius: 5; color: indicator.primary
    }
    CountPill {
        id: pill
        visible: indicator.mark === "pill"
        count: indicator.unwatchedCount || 0
        primary: indicator.primary
        surfaceHighest: indicator.surfaceHighest
    }
}
