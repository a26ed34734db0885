// A tap area at least 44 high around a control that keeps its own height.
import QtQuick
import Vitreon

HeldHeight {
    id: root
    signal tapped()
    maxHeight: parent && parent.height > 0 && root.heightLimited ? parent.height : Infinity
    property bool heightLimited: false

    TapHandler {
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: root.tapped()
    }
}
