// Chooses how on-screen-display glass is drawn for the whole window: off
// without the liquid look or with reduced transparency; painted (dry) when
// the lens cannot run or the video is drawn by the native surface (it cannot
// be sampled); sampled otherwise.
import QtQuick
import Vitreon

Item {
    id: host
    // True while a player draws through the native video surface.
    property bool videoSurfaceOutput: false
    default property alias content: holder.data

    readonly property int mode: (!Glass.liquid || host.GlassAccessibility.reduceTransparency) ? OsdGlass.Off
                              : (!LiquidGlassSupport.available || videoSurfaceOutput) ? OsdGlass.Dry
                              : OsdGlass.Sampled
    onModeChanged: host.OsdGlass.setWindowMode(mode)
    Component.onCompleted: host.OsdGlass.setWindowMode(mode)

    Item {
        id: holder
        anchors.fill: parent
    }
}
