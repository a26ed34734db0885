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
        "lock": "\u26bf", "server": "\u2630", "layers": "\u2261", "unfold": "\u21f5", "drag": "\u2807",
        "restore": "\u21ba", "more": "\u22ee", "pin": "\u2316", "chevron_left": "\u00ab", "chevron_right": "\u00bb",
        "switch_account": "\u21c4", "tune": "\u2637", "visibility": "\u25c9", "live_tv": "\u25ad",
        "video_collection": "\u25a5", "smart_display": "\u25b7", "folder": "\u25a2"
    })

    function baseOf(n) {
        return n.replace(/_(outlined|rounded|outline|filled)$/, "")
    }

    text: glyphs[baseOf(name)] !== undefined ? glyphs[baseOf(name)] : "\u25cf"
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size + 4
    height: size + 4
}
