// The app bar: the background colour, no elevation.
import QtQuick
import QtQuick.Templates as T
import Tavro.Theme

T.ToolBar {
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    background: Rectangle {
        implicitHeight: 56
        color: Theme.palette.background
    }
}
