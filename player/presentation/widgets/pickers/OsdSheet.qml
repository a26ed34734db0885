import QtQuick
import QtQuick.Controls
import Tavro.Controls

// A modal sheet rising from the bottom edge on the on-screen-display glass
// (top corners rounded, no shadow): the video and its subtitles under it are
// blurred, never read through. It takes the keyboard while open; a tap
// outside or Escape closes it without a result. Without `scrollControlled`
// it takes at most 9/16 of the height. Its last row keeps clear of the
// window's bottom edge, which the glass runs into.
Popup {
    id: sheet
    property bool scrollControlled: false
    property real maxHeightShare: scrollControlled ? 1.0 : 9 / 16
    default property alias body: holder.data
    readonly property real topSpace: 12
    readonly property real bottomSpace: 28
    signal dismissed()

    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 640) : 640
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    height: Math.min(parent ? parent.height * maxHeightShare : 600, holder.childrenRect.height + topSpace + bottomSpace)
    Component.onCompleted: open()
    onClosed: dismissed()

    background: Item {
        objectName: "osd-sheet-surface"
        clip: true
        OsdSurface { anchors.fill: parent; anchors.bottomMargin: -20; radius: 20; elevated: false }
    }
    Item {
        id: holder
        width: sheet.width
        y: sheet.topSpace
        height: sheet.height - sheet.topSpace - sheet.bottomSpace
    }
}
