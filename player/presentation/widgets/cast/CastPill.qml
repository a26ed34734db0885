import QtQuick
import Vitreon

// The cast bar's frame: a glass surface with the dock's border. `bare`
// (inside the controls sheet, which is the frame there) draws none.
Item {
    id: pill
    property bool bare: false
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width + 24
    implicitHeight: holder.childrenRect.height + 20

    GlassSurface {
        objectName: "cast-pill-frame"
        visible: !pill.bare
        anchors.fill: parent
        radius: 22
        tint: "surface"
        fillOpacity: 0.85
        liquidOpacity: 0.7
        borderWidth: 1
    }
    Item {
        id: holder
        x: 12; y: 10
        width: pill.width - 24
        height: pill.height - 20
    }
}
