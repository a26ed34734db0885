// Content on modal liquid glass: re-themed by the application's hook while
// the liquid look is on, the shader available and transparency not reduced.
import QtQuick
import Vitreon

Item {
    id: root
    default property alias content: root.data
    // Read above the content: the hook re-themes the content itself.
    readonly property Item above: root.parent
    readonly property bool onGlass: above !== null && above.Glass.liquid && LiquidGlassSupport.available
                                    && !above.GlassAccessibility.reduceTransparency
    onOnGlassChanged: root.Glass.applyModalContent(root, onGlass)
    Component.onCompleted: root.Glass.applyModalContent(root, onGlass)
}
