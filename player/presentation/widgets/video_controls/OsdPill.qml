import QtQuick

// The on-screen glass pill the chrome's back disc, action pills and corner
// pills sit on (a dark translucent fill with a faint border).
Rectangle {
    color: Qt.rgba(0.06, 0.06, 0.07, 0.72)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.10)
    radius: height / 2
}
