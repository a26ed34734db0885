import QtQuick

// Keeps no focus state of its own: shows its children unchanged.
Item {

    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height
}
