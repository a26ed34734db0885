import QtQuick
import QtQuick.Controls
import Tavro.Theme

// The body of the lock sheet of one server: not locked, locked or hidden,
// the current one selected. Any row ends in `chosen` with its lock (the
// current one too, which changes nothing). The keyboard starts on the
// current row; the arrows and Tab move between the rows, Enter or Space
// chooses one.
FocusScope {
    id: body

    property string current: "none"
    property var choices: []      // {lock, title, body, key} each
    signal chosen(string lock)

    objectName: "lock-sheet"
    width: parent ? parent.width : 360
    implicitHeight: column.implicitHeight

    // The keyboard on the current row, its focus shown.
    function focusCurrent() {
        for (let i = 0; i < rows.count; ++i) {
            const row = rows.itemAt(i)
            if (row && row.selected) {
                row.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
        if (rows.count > 0) rows.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }
    function moveFocus(step) {
        for (let i = 0; i < rows.count; ++i) {
            if (!rows.itemAt(i).activeFocus) continue
            const next = rows.itemAt(Math.max(0, Math.min(rows.count - 1, i + step)))
            if (next) next.forceActiveFocus(Qt.TabFocusReason)
            return
        }
    }
    Component.onCompleted: Qt.callLater(focusCurrent)
    Keys.onUpPressed: moveFocus(-1)
    Keys.onDownPressed: moveFocus(1)

    Column {
        id: column
        width: body.width
        topPadding: 8
        bottomPadding: 16

        Repeater {
            id: rows
            model: body.choices
            delegate: ItemDelegate {
                required property var modelData
                readonly property bool selected: modelData.lock === body.current
                objectName: modelData.key
                width: body.width
                topPadding: 10
                bottomPadding: 10
                focusPolicy: Qt.StrongFocus
                activeFocusOnTab: true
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
                            textFormat: Text.PlainText
                            font.weight: Font.DemiBold
                            color: Theme.palette.textPrimary
                        }
                        Label {
                            width: body.width - 96
                            text: modelData.body
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.palette.textSecondary
                        }
                    }
                }
            }
        }
    }
}
