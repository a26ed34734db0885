import QtQuick
import QtQuick.Controls
import Tavro.Controls

// A centred dialog on the on-screen-display glass (what is under it is
// blurred, never read through): title (24 at the sides and top, 16 below),
// the caller's content, and the actions aligned to the end (stacked when they
// do not fit). It takes the keyboard while open; a tap outside closes it
// unless `dismissible` is false; Escape always does.
Popup {
    id: dialog
    property string title: ""
    property Component content: null
    property list<Item> actions
    property real contentTopPadding: 12
    property real contentBottomPadding: 12
    property bool dismissible: true
    signal dismissed()

    anchors.centerIn: parent
    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: dismissible ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside) : Popup.CloseOnEscape
    width: Math.min(parent ? parent.width - 48 : 400, Math.max(320, column.implicitWidth))
    height: Math.min(parent ? parent.height - 48 : 600, column.implicitHeight)
    Component.onCompleted: open()
    onClosed: dismissed()

    background: OsdSurface { radius: 20 }
    Column {
        id: column
        width: dialog.width
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title
        Text {
            objectName: "osd-dialog-title"
            x: 24; width: parent.width - 48
            topPadding: 24; bottomPadding: 16
            text: dialog.title
            textFormat: Text.PlainText
            color: "#f2f2f2"
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        // The content keeps its own height and is cut off where the window
        // has no room for it: a height given to the content itself would
        // lay out its wrapped texts again, changing the height it is given
        // from in a binding loop.
        Item {
            width: parent.width
            height: Math.min(body.implicitHeight,
                             dialog.parent ? dialog.parent.height - 48 - 60 - (actionRow.visible ? 64 : 0) - dialog.contentTopPadding - dialog.contentBottomPadding : 400)
            clip: height < body.implicitHeight
            Loader {
                id: body
                width: parent.width
                sourceComponent: dialog.content
            }
        }
        Item { width: 1; height: dialog.contentTopPadding + dialog.contentBottomPadding }
        Flow {
            id: actionRow
            visible: dialog.actions.length > 0
            width: parent.width - 48
            x: 24
            layoutDirection: Qt.RightToLeft
            spacing: 8
            bottomPadding: 24
            children: dialog.actions
        }
    }
}
