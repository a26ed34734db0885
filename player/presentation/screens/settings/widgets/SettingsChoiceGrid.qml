// A grid of picture choices: one option per choice, flowing from the leading
// edge, 10 px apart. A grid of three or more columns narrower than 400 px
// uses two, and a grid whose options would break a label's word takes fewer
// columns. Tapping or activating an option calls the change action with its
// value, also when it is already the selected one.
import QtQuick
import QtQuick.Layouts
import Tavro.Controls
import Tavro.Settings
import Tavro.Theme
import Vitreon

Flow {
    id: grid

    // The accessible name of the whole group.
    property string label: ""
    // Each choice: { value, label, preview } (preview: a Component, optional;
    // its item's `choice` property, if it has one, is set to the choice).
    property var choices: []
    property var selectedValue
    property var changeAction: null
    property int columns: 2
    // "inline": a 44 px square preview beside the label; "stacked": a wide
    // preview above it.
    property string layout: "stacked"

    // The widest word of any label, in the labels' boldest face, and the
    // room an option's picture and margins leave beside or below it.
    readonly property real widestWord: {
        let widest = 0
        for (const choice of choices)
            for (const word of String(choice.label).split(/\s+/)) widest = Math.max(widest, labelMetrics.advanceWidth(word))
        return Math.ceil(widest)
    }
    readonly property real labelInset: layout === "inline" ? 8 + 44 + 10 + 8 : 16
    readonly property int usedColumns: SettingsRules.gridColumnsFitting(columns, width, widestWord, labelInset)
    readonly property real optionWidth: SettingsRules.gridOptionWidth(width, usedColumns)

    Layout.fillWidth: true
    spacing: 10
    Accessible.role: Accessible.Grouping
    Accessible.name: label

    FontMetrics {
        id: labelMetrics
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }

    Repeater {
        model: grid.choices

        FocusHighlight {
            id: option
            required property var modelData
            required property int index
            readonly property bool selected: modelData.value === grid.selectedValue

            objectName: "settings-choice-" + index
            width: grid.optionWidth
            height: grid.layout === "inline" ? 60 : 72 + 12 + labelText.implicitHeight + 12
            borderRadius: 12
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData.label
            Accessible.checkable: true
            Accessible.checked: selected

            function choose() {
                if (typeof grid.changeAction === "function") grid.changeAction(modelData.value)
            }
            onActivated: choose()

            Rectangle {
                anchors.fill: parent
                radius: 12
                color: "transparent"
                border.width: option.selected ? 2 : 1
                border.color: option.selected ? Theme.palette.primary : Theme.palette.border
            }

            Item {
                id: previewBox
                x: 8
                y: grid.layout === "inline" ? (option.height - height) / 2 : 8
                width: grid.layout === "inline" ? 44 : option.width - 16
                height: grid.layout === "inline" ? 44 : 72
                clip: true
                Accessible.ignored: true
                Loader {
                    anchors.fill: parent
                    sourceComponent: option.modelData.preview ?? null
                    // One component can draw every choice: a preview with a
                    // `choice` property is given its own.
                    onLoaded: if (item.hasOwnProperty("choice")) item.choice = option.modelData
                }
            }

            Text {
                id: labelText
                objectName: "settings-choice-label"
                x: grid.layout === "inline" ? previewBox.x + previewBox.width + 10 : 8
                y: grid.layout === "inline" ? (option.height - height) / 2 : previewBox.y + previewBox.height + 6
                width: grid.layout === "inline" ? option.width - x - 8 : option.width - 16
                text: option.modelData.label
                textFormat: Text.PlainText
                // A long name takes a second line rather than being cut off.
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
                horizontalAlignment: grid.layout === "inline" ? Text.AlignLeft : Text.AlignHCenter
                font.pixelSize: 14
                font.weight: option.selected || grid.layout === "inline" ? Font.DemiBold : Font.Normal
                color: Theme.palette.textPrimary
                Accessible.ignored: true
            }

            TapHandler { onTapped: option.choose() }
        }
    }
}
