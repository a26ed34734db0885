// Wraps one focusable control; it shows the control as it is.
import QtQuick

Item {
    default property alias content: holder.data
    Item {
        id: holder
        anchors.fill: parent
    }
}
