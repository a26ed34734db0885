// Several rows that stand in a card as if each were its own child: the card
// draws its dividers between the group's shown rows too. Lists of rows that
// more than one section shows are groups.
import QtQuick
import QtQuick.Layouts

ColumnLayout {
    readonly property bool settingsRowGroup: true
    Layout.fillWidth: true
    spacing: 0
}
