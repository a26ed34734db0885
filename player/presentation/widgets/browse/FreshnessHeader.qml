import QtQuick
import QtQuick.Controls
import Tavro.Theme
import "qrc:/tavro/video_controls"

// Lies over the top of a browse page, under its title bar: a thin line while
// a background refresh runs over the data shown, and an amber strip when that
// data is old or its last refresh failed, with the age in words and a button
// that refreshes (or retries). Takes no space when it has nothing to say.
Column {
    id: header

    property var freshness: null      // a FreshnessState
    readonly property color amber: "#E8722C"

    objectName: "freshness-header"
    visible: freshness !== null && (freshness.refreshing || freshness.bannerShown)
    height: visible ? implicitHeight : 0

    Item {
        objectName: "freshness-inflight"
        visible: header.freshness !== null && header.freshness.refreshing
        width: header ? header.width : 0
        height: visible ? 2 : 0
        clip: true
        Rectangle {
            id: runner
            width: parent.width / 3
            height: 2
            color: Theme.palette.primary
            NumberAnimation on x {
                running: runner.parent.visible
                loops: Animation.Infinite
                from: -runner.width
                to: header.width
                duration: 1200
            }
        }
    }

    Rectangle {
        objectName: "freshness-banner"
        visible: header.freshness !== null && header.freshness.bannerShown
        width: header ? header.width : 0
        height: visible ? Math.max(40, row.implicitHeight + 20) : 0
        color: Qt.rgba(header.amber.r, header.amber.g, header.amber.b, 0.15)
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: Qt.rgba(header.amber.r, header.amber.g, header.amber.b, 0.30)
        }
        Row {
            id: row
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 16; rightMargin: 16 }
            spacing: 10
            Glyph {
                anchors.verticalCenter: parent.verticalCenter
                width: 18; height: 18
                name: header.freshness && header.freshness.failed ? "cloud-off" : "history"
                color: header.amber
            }
            Label {
                objectName: "freshness-message"
                anchors.verticalCenter: parent.verticalCenter
                width: row.width - 18 - action.width - 2 * row.spacing - 2
                text: header.freshness ? header.freshness.message : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                font.weight: Font.Medium
                color: header.amber
            }
            AbstractButton {
                id: action
                objectName: "freshness-action"
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: actionLabel.implicitWidth + 24
                implicitHeight: actionLabel.implicitHeight + 12
                onClicked: if (header.freshness) header.freshness.act()
                background: Rectangle {
                    radius: 6
                    color: Qt.rgba(header.amber.r, header.amber.g, header.amber.b, action.hovered ? 0.3 : 0.2)
                }
                contentItem: Label {
                    id: actionLabel
                    text: header.freshness ? header.freshness.actionLabel : ""
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: header.amber
                }
            }
        }
    }
}
