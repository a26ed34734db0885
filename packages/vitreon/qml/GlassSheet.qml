// A modal bottom sheet. Liquid look: the content on modal glass with rounded
// top corners (34), sliding up and growing out of the control that opened it
// (`origin`; the bottom centre without one) as it opens. Frosted look: a
// solid sheet with a hairline edge and a drag handle, eased in over the kit's
// motion length. Under reduced motion either look opens and closes at once. Tapping the barrier or dragging it down dismisses it (result
// undefined); close(x) finishes it with x.
import QtQuick
import QtQuick.Templates as T
import Vitreon

T.Drawer {
    id: sheet

    property Component contentComponent
    property bool scrollControlled: false
    property Item origin: null
    // undefined: default (shown in the frosted look); false hides it.
    property var showDragHandle: undefined
    property bool reducedMotion: Motion.reduced
    // False: the sheet's glass reads no backdrop (opened from a layer that
    // reads none, such as a pane of an opaque dialog).
    property bool readsBackdrop: true
    readonly property bool liquid: Glass.liquid
    readonly property point growth: origin ? GlassMath.emergenceAlignment(origin) : Qt.point(0, 1)
    readonly property bool handleShown: !liquid && showDragHandle !== false
    property var result: undefined

    signal finished(var result)

    function close(value) {
        result = value
        sheet.visible = false
    }

    objectName: "glass-sheet"
    // A sheet rises from the window's bottom edge and spans the window,
    // wherever it was opened from (a pane of a dialog is no window edge).
    Component.onCompleted: {
        if (T.Overlay.overlay && parent !== T.Overlay.overlay) parent = T.Overlay.overlay
        if (!readsBackdrop) frame.Backdrop.source = null
    }
    edge: Qt.BottomEdge
    modal: true
    dim: true
    // The keyboard goes into the sheet (its content chooses what takes it),
    // never staying on the page under the modal.
    focus: true
    width: parent ? parent.width : 0
    height: Math.min(implicitHeight, parent ? parent.height * (scrollControlled ? 1 : 0.5625) : 0)
    implicitHeight: frame.implicitHeight
    padding: 0

    // The sheet is on its way out (the emergence eases in reverse).
    property bool closing: false
    onAboutToShow: closing = false
    onAboutToHide: closing = true
    onClosed: finished(result)

    // Liquid: the standard sheet's linear progress, curved by the emergence.
    // Frosted: the kit's curve over its motion length. Reduced motion: no slide.
    enter: Transition {
        NumberAnimation {
            property: "position"
            to: 1
            duration: sheet.reducedMotion ? 0 : sheet.liquid ? 250 : Glass.motionDuration(false)
            easing.type: sheet.liquid ? Easing.Linear : Easing.BezierSpline
            easing.bezierCurve: [0.32, 0.72, 0.0, 1.0, 1, 1]
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "position"
            to: 0
            duration: sheet.reducedMotion ? 0 : sheet.liquid ? 200 : Glass.motionDuration(false)
            easing.type: sheet.liquid ? Easing.Linear : Easing.BezierSpline
            easing.bezierCurve: [0.32, 0.72, 0.0, 1.0, 1, 1]
        }
    }

    background: Item {}

    T.Overlay.modal: Rectangle { color: "#8a000000" }

    contentItem: Item {
        id: frame
        implicitHeight: (sheet.handleShown ? 20 : 0) + loader.implicitHeight

        // The frosted sheet only slides: its emergence stays at rest.
        GlassEmergence {
            id: emergence
            anchors.fill: parent
            alignment: sheet.growth
            progress: sheet.liquid ? sheet.position : 1
            closing: sheet.closing
            reducedMotion: sheet.reducedMotion

            GlassModalSurface {
                anchors.fill: parent
                visible: sheet.liquid
                radius: 34
                squareBottom: true
            }
            Rectangle {
                anchors.fill: parent
                visible: !sheet.liquid
                color: Glass.theme.surfaceHigh
                radius: Glass.theme.dialogRadius
                border.width: 1
                border.color: Glass.theme.hairline
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.leftMargin: 1
                    anchors.rightMargin: 1
                    height: parent.radius
                    color: parent.color
                }
            }
            Rectangle {
                objectName: "frosted-sheet-handle"
                visible: sheet.handleShown
                anchors.horizontalCenter: parent.horizontalCenter
                y: 8
                width: 36
                height: 4
                radius: 2
                color: Glass.theme.border
            }
            Loader {
                id: loader
                focus: true
                y: sheet.handleShown ? 20 : 0
                width: parent.width
                height: parent.height - y
                sourceComponent: sheet.contentComponent
                property var sheet: sheet
            }
        }
    }
}
