import QtQuick

// The outermost element around every routed page; its scale is 1.
Item {
    anchors.fill: parent
}
