// One labelled cell of the gallery: a state name over its sample.
import QtQuick
import Vitreon

Item {
    id: cell
    property string label
    property bool reduceTransparency: false
    property bool increaseContrast: false
    property int osdMode: -1
    default property alias sample: holder.data
    width: Math.max(150, holder.childrenRect.width + 16)
    height: holder.childrenRect.height + 34

    Component.onCompleted: {
        if (reduceTransparency || increaseContrast) holder.GlassAccessibility.setOverride(reduceTransparency, increaseContrast)
        if (osdMode >= 0) holder.OsdGlass.setMode(osdMode)
    }

    Text {
        text: cell.label
        textFormat: Text.PlainText
        color: "white"
        style: Text.Outline
        styleColor: "#80000000"
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
    Item {
        id: holder
        y: 22
        width: childrenRect.width
        height: childrenRect.height
    }
}
