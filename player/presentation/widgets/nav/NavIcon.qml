import QtQuick

// A navigation icon by its name ("home_outlined", "movie_rounded", ...),
// drawn as a symbol glyph.
Text {
    id: icon
    property string name
    property real size: 22

    readonly property var glyphs: ({
        "search": "\u2315", "home": "\u2302", "play_circle": "\u25b6", "movie": "\u25a3", "tv": "\u25ad",
        "calendar_month": "\u25a6", "fiber_new": "\u2726", "visibility_off": "\u25cc", "favorite": "\u2665",
        "favorite_border": "\u2661", "collections_bookmark": "\u25a4", "download": "\u2b07", "settings": "\u2699",
        "filter_alt": "\u25bd", "video_library": "\u25a5", "dns": "\u2630", "add": "\u271a", "edit": "\u270e",
        "server": "\u2630", "layers": "\u2261", "unfold": "\u21f5", "drag": "\u2807",
        "restore": "\u21ba", "more": "\u22ee", "pin": "\u2316", "chevron_left": "\u00ab", "chevron_right": "\u00bb",
        "switch_account": "\u21c4", "tune": "\u2637", "visibility": "\u25c9", "live_tv": "\u25ad",
        "video_collection": "\u25a5", "smart_display": "\u25b7", "folder": "\u25a2"
    })

    function baseOf(n) {
        return n.replace(/_(outlined|rounded|outline|filled)$/, "")
    }

    readonly property bool isLock: baseOf(name) === "lock"

    text: isLock ? "" : glyphs[baseOf(name)] !== undefined ? glyphs[baseOf(name)] : "\u25cf"
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size + 4
    height: size + 4

    // The system fonts have no lock: drawn as a shackle over a body.
    Item {
        visible: icon.isLock
        anchors.centerIn: parent
        width: Math.round(icon.size * 0.6)
        height: Math.round(icon.size * 0.75)
        Rectangle {
            width: parent.width * 0.72
            height: parent.height * 0.7
            anchors.horizontalCenter: parent.horizontalCenter
            radius: width / 2
            color: "transparent"
            border.width: Math.max(1.5, icon.size / 9)
            border.color: icon.color
        }
        Rectangle {
            width: parent.width
            height: parent.height * 0.55
            anchors.bottom: parent.bottom
            radius: 2
            color: icon.color
        }
    }
}
