// The application's switch: the style's switch in the liquid look, the
// frosted switch otherwise.
import QtQuick
import QtQuick.Controls
import Tavro.Theme
import Vitreon

Item {
    id: root

    property bool checked: false
    property bool interactive: true
    property color activeColor: "transparent"
    property bool reducedMotion: Motion.reduced
    property bool focusable: true
    signal changedTo(bool checked)

    implicitWidth: Theme.liquid ? stock.implicitWidth : frosted.implicitWidth
    implicitHeight: Theme.liquid ? stock.implicitHeight : frosted.implicitHeight
    // What the switch draws, without the frosted switch's taller tap box: a
    // place that fits the switch into a smaller box measures this.
    readonly property size drawnSize: Theme.liquid ? Qt.size(stock.implicitWidth, stock.implicitHeight)
                                                   : frosted.drawnSize

    Switch {
        id: stock
        visible: Theme.liquid
        anchors.centerIn: parent
        checked: root.checked
        enabled: root.interactive
        focusPolicy: root.focusable && Theme.liquid ? Qt.StrongFocus : Qt.NoFocus
        onToggled: { const next = checked; checked = Qt.binding(() => root.checked); root.changedTo(next) }
    }
    FrostedSwitch {
        id: frosted
        visible: !Theme.liquid
        anchors.centerIn: parent
        checked: root.checked
        interactive: root.interactive
        activeFocusOnTab: root.focusable && root.interactive && !Theme.liquid
        reducedMotion: root.reducedMotion
        onToggled: (next) => root.changedTo(next)
    }
}
