import QtQuick
import QtQuick.Controls
import Tavro.Theme

// The body of the lock sheet of one server: not locked, locked or hidden,
// the current one selected. Any row ends in `chosen` with its lock (the
// current one too, which changes nothing).
Column {
    id: body

    property string current: "none"
    property var choices: []      // {lock, title, body, key} each
    signal chosen(string lock)

    objectName: "lock-sheet"
    width: parent ? parent.width : 360
    topPadding: 8
    bottomPadding: 16

    Repeater {
        model: body.choices
        delegate: ItemDelegate {
            required property var modelData
            readonly property bool selected: modelData.lock === body.current
            objectName: modelData.key
            width: body.width
            topPadding: 10
            bottomPadding: 10
            onClicked: body.chosen(modelData.lock)
            contentItem: Row {
                leftPadding: 8
                spacing: 14
                RadioButton {
                    anchors.verticalCenter: parent.verticalCenter
                    checked: selected
                    focusPolicy: Qt.NoFocus
                    onClicked: body.chosen(modelData.lock)
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Label {
                        text: modelData.title
                        font.weight: Font.DemiBold
                        color: Theme.palette.textPrimary
                    }
                    Label {
                        width: body.width - 96
                        text: modelData.body
                        wrapMode: Text.Wrap
                        color: Theme.palette.textSecondary
                    }
                }
            }
        }
    }
}
