import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The frame of an add-source screen: a title bar with a back button and a
// centred column at most `maxWidth` wide.
Page {
    id: page
    property string heading
    property int maxWidth: 520
    default property alias content: column.data
    signal back()

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "sources-back"
                text: "\u2039"
                font.pixelSize: 22
                onClicked: page.back()
            }
            Label {
                objectName: "sources-title"
                text: page.heading
                font.pixelSize: 20
                font.bold: true
                Layout.fillWidth: true
            }
        }
    }

    Flickable {
        id: scroll
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: column
            width: Math.min(page.maxWidth, scroll.width - 32)
            x: Math.max(16, (scroll.width - width) / 2)
            y: 16
            spacing: 12
        }
    }
}
