import QtQuick

// Names an item of a focus region (compared by equality) and its position in
// the region; shows its children unchanged.
Item {
    property var itemId
    property int index: 0
    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height
}
