import QtQuick

// Around the whole application. The desktop draws the window's frame, its
// buttons and, as a rule, its title bar, so App draws none of them. Where the
// window manager leaves the title bar to App, the window's top band is the
// title bar: each press in the band is offered as `titleBandPressed` (the
// application's content and the point in it), and one that lands on none of
// App's controls is reported to the host, which finishes a double click with
// the desktop's title-bar action. Under a title bar of the desktop's the host
// lets the reports go.
Item {
    id: chrome

    default property alias content: holder.data
    // The band in which a double click may belong to the title bar.
    readonly property real titleBandHeight: 40

    signal titleBandPressed(Item content, point at)

    Item {
        id: holder
        anchors.fill: parent
    }

    // Above the content, it only watches: the press goes on to what lies
    // under it.
    Item {
        objectName: "window-title-band"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: chrome.titleBandHeight
        PointHandler {
            acceptedButtons: Qt.LeftButton
            onActiveChanged: if (active) chrome.titleBandPressed(holder, point.position)
        }
    }
}
