import QtQuick

// Shows its child and, for every new request (the first one included),
// scrolls the enclosing list after the next frame until the child is in
// view (ease-out, 300 ms). The same request again, or none, does nothing.
Item {
    id: reveal

    property string request: ""
    property Flickable flickable: null
    default property alias content: holder.data

    property string _last: ""
    property bool _pending: false

    implicitHeight: holder.childrenRect.height
    onRequestChanged: _schedule()
    Component.onCompleted: _schedule()

    function _schedule() {
        if (request === "" || request === _last) return
        _last = request
        _pending = true
        // A scene that does not change draws no frame: ask for one.
        if (Window.window) Window.window.update()
    }
    function _reveal() {
        _pending = false
        if (!flickable || !visible) return
        const top = reveal.mapToItem(flickable.contentItem, 0, 0).y
        const end = Math.max(0, flickable.contentHeight - flickable.height)
        scrollTo.to = Math.max(0, Math.min(top, end))
        scrollTo.restart()
    }

    Item {
        id: holder
        width: parent.width
        height: childrenRect.height
    }

    Connections {
        target: reveal.Window.window
        enabled: reveal._pending
        function onFrameSwapped() { if (reveal._pending) reveal._reveal() }
    }

    NumberAnimation {
        id: scrollTo
        target: reveal.flickable
        property: "contentY"
        duration: 300
        easing.type: Easing.OutCubic
    }
}
