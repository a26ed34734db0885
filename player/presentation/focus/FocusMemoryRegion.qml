import QtQuick

// Keeps no focus state of its own: shows its children unchanged.
Item {
    // 0: the first item takes focus when the region is entered.
    property int entry: 0
    property var preferredItemId
    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height
}
