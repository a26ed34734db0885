import QtQuick
import "qrc:/tavro/video_controls"

// A navigation icon by its name ("home_outlined", "movie_rounded", ...):
// drawn by the chrome's glyphs where one matches, else as a symbol.
Item {
    id: icon
    property string name
    property real size: 22
    property color color: "white"

    // Navigation names with a drawn glyph.
    readonly property var drawn: ({
        "search": "search", "home": "home", "play_circle": "play-circle", "smart_display": "play-circle",
        "movie": "movie", "tv": "tv", "live_tv": "tv", "calendar_month": "calendar", "fiber_new": "new-badge",
        "visibility_off": "visibility-off", "favorite": "favorite", "favorite_border": "favorite-outline",
        "collections_bookmark": "bookmark", "download": "download", "settings": "settings", "filter_alt": "filter",
        "video_library": "library", "video_collection": "library", "dns": "server-rack", "server": "server-rack",
        "add": "plus", "chevron_left": "chevron-left", "chevron_right": "chevron-right", "lock": "lock",
        "more": "more-vert", "restore": "history", "pin": "pin", "folder": "folder", "edit": "edit",
        "visibility": "visibility"
    })
    // The rest, as symbols of the system fonts.
    readonly property var symbols: ({
        "layers": "\u2261", "unfold": "\u21f5", "drag": "\u2807", "switch_account": "\u21c4", "tune": "\u2637"
    })

    function baseOf(n) {
        return n.replace(/_(outlined|rounded|outline|filled)$/, "")
    }

    readonly property string glyphName: drawn[baseOf(name)] !== undefined ? drawn[baseOf(name)] : ""

    implicitWidth: size + 4
    implicitHeight: size + 4
    width: implicitWidth
    height: implicitHeight

    Glyph {
        visible: icon.glyphName !== ""
        anchors.centerIn: parent
        width: icon.size
        height: icon.size
        name: icon.glyphName
        color: icon.color
    }
    Text {
        visible: icon.glyphName === ""
        anchors.fill: parent
        text: icon.symbols[icon.baseOf(icon.name)] !== undefined ? icon.symbols[icon.baseOf(icon.name)] : "\u25cf"
        textFormat: Text.PlainText
        color: icon.color
        font.pixelSize: icon.size
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
