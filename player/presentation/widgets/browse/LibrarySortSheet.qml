import QtQuick
import QtQuick.Controls
import Tavro.Theme
import "qrc:/tavro/video_controls"

// The body of the sort sheet: "Sort by" with the direction toggle (not for a
// random sort), then one row per sort field with the current one checked.
// A choice ends in `chosen` with {field, toggle}: a field picked (also the
// current one), or the direction toggled.
Column {
    id: body

    property string field: ""        // the current field's name
    property bool descending: true
    property var fields: []          // {value, label, key} each
    signal chosen(var selection)

    objectName: "library-sort-sheet"
    width: parent ? parent.width : 360
    topPadding: 8
    bottomPadding: 16

    Item {
        width: body.width
        height: 48
        Row {
            anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
            spacing: 10
            Glyph { anchors.verticalCenter: parent.verticalCenter; width: 20; height: 20; name: "sort"; color: Theme.palette.textPrimary }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: l10n.messages.librarySortBy
                font.family: Theme.text.titleMedium.font.family
                font.pixelSize: Theme.text.titleMedium.font.pixelSize
                font.weight: Font.Bold
                color: Theme.palette.textPrimary
            }
        }
        Button {
            objectName: "sort-direction-toggle"
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            flat: true
            enabled: body.field !== "random"
            text: body.descending ? l10n.messages.sortDirectionDesc : l10n.messages.sortDirectionAsc
            icon.width: 0
            leftPadding: 32
            onClicked: body.chosen({ field: "", toggle: true })
            Glyph {
                anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                width: 16; height: 16
                name: body.descending ? "arrow-down" : "arrow-up"
                color: parent.enabled ? Theme.palette.primary : Theme.palette.textTertiary
            }
        }
    }

    Rectangle { width: body.width; height: 1; color: Theme.palette.divider }

    Repeater {
        model: body.fields
        delegate: ItemDelegate {
            required property var modelData
            readonly property bool current: modelData.value === body.field
            objectName: modelData.key
            width: body.width
            height: 48
            onClicked: body.chosen({ field: modelData.value, toggle: false })
            contentItem: Row {
                leftPadding: 8
                spacing: 14
                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22; height: 22
                    Glyph { anchors.fill: parent; visible: current; name: "check-circle"; color: Theme.palette.primary }
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 2
                        visible: !current
                        radius: width / 2
                        color: "transparent"
                        border.width: 2
                        border.color: Theme.palette.textSecondary
                    }
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.label
                    textFormat: Text.PlainText
                    color: current ? Theme.palette.primary : Theme.palette.textPrimary
                    font.weight: current ? Font.DemiBold : Font.Normal
                }
            }
        }
    }
}
