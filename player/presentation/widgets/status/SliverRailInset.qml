import QtQuick

// Keeps a list's content clear of the shell's floating rail: its child
// padded on the left by the rail inset the shell publishes
// (`shellRailInset`), nothing when there is none.
Item {
    id: inset

    default property alias content: holder.data
    readonly property real railInset: shellInset.value

    objectName: "sliver-rail-inset"
    implicitWidth: railInset + holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    ShellRailInset { id: shellInset }

    Item {
        id: holder
        x: inset.railInset
        width: inset.width - inset.railInset
        height: inset.height
    }
}
