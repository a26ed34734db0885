import QtQuick
import "qrc:/tavro/video_controls"

// An icon of the connections screens by name, drawn with the chrome's glyphs;
// phones show a slim outline of their own.
Item {
    id: icon
    property string name
    property color color: "white"
    property real size: 18
    implicitWidth: size
    implicitHeight: size

    readonly property var glyphs: ({
        computer: "tv", desktop_windows: "tv", laptop_mac: "tv", devices: "cast", lock: "lock",
        layers: "library", plus: "plus", chevron: "chevron-right", more: "more-vert", sync: "sync",
        link_off: "close", qr: "hd", scanner: "search", visibility: "visibility", folder: "folder",
        back: "arrow-back", lock_open: "lock-open", visibility_off: "visibility-off", remove_circle: "remove-circle",
        settings: "settings"
    })
    readonly property bool phone: name === "phone_android" || name === "phone_iphone"

    Glyph {
        anchors.fill: parent
        visible: !icon.phone
        name: icon.glyphs[icon.name] || "cast"
        color: icon.color
    }
    Rectangle {
        visible: icon.phone
        anchors.centerIn: parent
        width: icon.size * 0.5
        height: icon.size * 0.85
        radius: icon.size * 0.1
        color: "transparent"
        border.width: Math.max(1.5, icon.size / 12)
        border.color: icon.color
    }
}
