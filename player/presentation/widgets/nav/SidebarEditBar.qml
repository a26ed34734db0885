import QtQuick
import QtQuick.Controls

// The bar over the sidebar while it is edited: "Editing", reset, Done.
Rectangle {
    id: bar
    signal done()
    signal reset()

    NavPalette { id: colors }

    objectName: "sidebar-edit-bar"
    implicitHeight: 52
    radius: 12
    color: colors.withAlpha(colors.primary, 0.10)
    border.width: 1
    border.color: colors.withAlpha(colors.primary, 0.28)

    Row {
        anchors { fill: parent; leftMargin: 12; rightMargin: 6 }
        spacing: 4
        Text {
            text: l10n.messages.navEditing
            color: colors.primary
            font.pixelSize: 14
            font.weight: Font.DemiBold
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - resetButton.width - doneButton.width - 8
        }
        ToolButton {
            id: resetButton
            objectName: "sidebar-edit-reset"
            width: 44; height: 44
            text: "\u21ba"
            anchors.verticalCenter: parent.verticalCenter
            ToolTip.text: l10n.messages.navResetSidebar
            ToolTip.visible: hovered
            onClicked: bar.reset()
        }
        Button {
            id: doneButton
            objectName: "sidebar-edit-done"
            highlighted: true
            text: l10n.messages.commonDone
            height: 40
            anchors.verticalCenter: parent.verticalCenter
            onClicked: bar.done()
        }
    }
}
