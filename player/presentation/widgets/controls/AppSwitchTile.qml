// A list row with a switch: the whole row takes focus and taps, the switch
// follows.
import QtQuick
import QtQuick.Controls
import Tavro.Theme

ItemDelegate {
    id: row

    property bool interactive: true
    property string title: ""
    property string subtitle: ""
    property bool dense: false
    signal changedTo(bool checked)

    enabled: interactive
    horizontalPadding: 16
    verticalPadding: dense ? 2 : 4
    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.checkable: true
    Accessible.checked: checked
    onClicked: row.changedTo(!checked)

    contentItem: Item {
        implicitHeight: Math.max(texts.implicitHeight, toggle.implicitHeight)
        Column {
            id: texts
            anchors.left: parent.left
            anchors.right: toggle.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            Text {
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                color: Theme.palette.textPrimary
                font.pixelSize: row.dense ? 14 : 16
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                visible: row.subtitle !== ""
                text: row.subtitle
                textFormat: Text.PlainText
                color: Theme.palette.textSecondary
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }
        AppSwitch {
            id: toggle
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            checked: row.checked
            interactive: row.interactive
            focusable: false
            onChangedTo: (next) => row.changedTo(next)
        }
    }
}
