import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A pane's body that scrolls, padded as every page of the dialog.
Flickable {
    id: scrolled
    required property SettingsPane page
    default property alias content: column.data
    contentWidth: width
    contentHeight: column.implicitHeight + page.bodyTop + page.bodyBottom
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    ColumnLayout {
        id: column
        x: scrolled.page.bodyLeft
        y: scrolled.page.bodyTop
        width: scrolled.width - scrolled.page.bodyLeft - scrolled.page.bodyRight
        spacing: 0
    }
}
