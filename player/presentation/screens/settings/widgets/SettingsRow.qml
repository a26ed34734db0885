// One settings row: a title and an optional subtitle (with a status dot),
// then the select value, a trailing view, and the switch of a toggle row or
// the chevron of a navigation row. Where the value or the trailing view
// would leave the texts too narrow for their longest word (a narrow window,
// a language with long words), they go below the texts instead. One focus stop: Enter, Space or Select
// flips a toggle row and runs the tap action of every other kind, as a tap
// anywhere on the row does (no tap ripple on a toggle row). A row that
// cannot do anything is drawn dimmed (an action row never is).
import QtQuick
import QtQuick.Layouts
import Tavro.Controls
import Tavro.Theme
import Vitreon

FocusHighlight {
    id: row

    // "toggle", "navigation", "select" or "action".
    property string kind: "navigation"
    property string title: ""
    property string subtitle: ""
    // The subtitle's own name, for a subtitle that is looked up by name.
    property string subtitleKey: ""
    property string value: ""
    property color statusColor: "transparent"
    property bool hasStatus: false
    property Component trailing: null
    property bool destructive: false
    property bool switchValue: false
    // Called without arguments on a tap or an activation.
    property var tapAction: null
    // Toggle rows: called with the switch's new value.
    property var changeAction: null

    readonly property bool canAct: kind === "toggle" ? typeof changeAction === "function" : typeof tapAction === "function"
    readonly property bool dimmed: kind !== "action" && !canAct

    // The room the texts have beside the value and the trailing view, and
    // whether that is less than their longest word needs.
    readonly property real besideWidth: row.width - 16 - 16
        - (selectLoader.active && selectLoader.item ? selectLoader.item.preferredWidth + line.columnSpacing : 0)
        - (trailingLoader.item ? trailingLoader.item.implicitWidth + line.columnSpacing : 0)
    readonly property bool stacked: row.width > 0 && kind !== "toggle" && kind !== "navigation"
        && (selectLoader.active || trailingLoader.active)
        && besideWidth < Math.max(widestWord(titleMetrics, title), widestWord(subtitleMetrics, subtitle))

    function widestWord(metrics, text) {
        let widest = 0
        for (const word of text.split(/\s+/)) widest = Math.max(widest, metrics.advanceWidth(word))
        return Math.ceil(widest)
    }

    // A pointer tap (or a caller) runs the row as an activation does.
    signal clicked()

    function activate() {
        if (kind === "toggle") {
            if (typeof changeAction === "function") changeAction(!switchValue)
        } else if (typeof tapAction === "function") {
            tapAction()
        }
    }

    Layout.fillWidth: true
    borderRadius: 8
    opacity: dimmed ? 0.45 : 1
    onActivated: activate()
    onClicked: activate()

    Rectangle {
        id: pressTint
        anchors.fill: parent
        radius: 8
        color: Theme.palette.textPrimary
        opacity: tap.pressed && row.kind !== "toggle" ? 0.08 : (hover.hovered && row.kind !== "toggle" ? 0.04 : 0)
    }

    FontMetrics { id: titleMetrics; font: titleText.font }
    FontMetrics { id: subtitleMetrics; font: subtitleText.font }

    GridLayout {
        id: line
        // A row its layout has not sized (a hidden one) lays out at its
        // natural width: at no width its wrapped texts would break after
        // every word and their heights would never settle.
        width: row.width > 0 ? row.width : implicitWidth
        height: Math.max(28, implicitHeight)
        // In line, or stacked: the texts, then the value and the trailing
        // view below them, each from the row's left margin.
        columns: row.stacked ? 1 : 6
        columnSpacing: 12
        rowSpacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: row.stacked ? 16 : 0
            Layout.topMargin: 11
            Layout.bottomMargin: row.stacked ? 8 : 11
            spacing: 2

            Text {
                id: titleText
                objectName: "settings-row-title"
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.text.bodyLarge.font.pixelSize
                font.weight: Font.Medium
                color: row.destructive ? Theme.error : Theme.palette.textPrimary
            }
            RowLayout {
                visible: row.subtitle !== ""
                Layout.fillWidth: true
                spacing: 6
                Rectangle {
                    objectName: "settings-row-status-dot"
                    visible: row.hasStatus
                    width: 8
                    height: 8
                    radius: 4
                    color: row.statusColor
                }
                Text {
                    id: subtitleText
                    objectName: row.subtitleKey !== "" ? row.subtitleKey : "settings-row-subtitle"
                    Layout.fillWidth: true
                    text: row.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.text.bodyMedium.font
                    color: Theme.palette.textSecondary
                }
            }
        }

        // Made only for a select row with a value: the other rows never show
        // it, and its arrow (a glyph the body face lacks) would load a
        // fallback face for every row.
        Loader {
            id: selectLoader
            active: row.kind === "select" && row.value !== ""
            visible: active
            Layout.maximumWidth: 200
            Layout.preferredWidth: item ? item.preferredWidth : 0
            Layout.preferredHeight: item ? item.preferredHeight : 0
            Layout.leftMargin: row.stacked ? 16 : 0
            Layout.bottomMargin: row.stacked ? 11 : 0
            sourceComponent: selectValue
        }

        Loader {
            id: trailingLoader
            active: row.trailing !== null
            visible: active
            Layout.leftMargin: row.stacked ? 16 : 0
            Layout.bottomMargin: row.stacked ? 11 : 0
            sourceComponent: row.trailing
        }

        Item {
            id: switchBox
            objectName: "settings-row-switch-box"
            visible: row.kind === "toggle"
            Layout.preferredWidth: 40
            Layout.preferredHeight: 24
            Layout.rightMargin: 16
            // The switch exists only in a toggle row.
            Loader {
                anchors.centerIn: parent
                active: row.kind === "toggle"
                sourceComponent: AppSwitch {
                    // Fitted by what it draws: the frosted switch's track is
                    // the box's size, its taller tap box is not drawn.
                    scale: Math.min(1, 40 / Math.max(1, drawnSize.width), 24 / Math.max(1, drawnSize.height))
                    checked: row.switchValue
                    interactive: typeof row.changeAction === "function"
                    focusable: false
                    onChangedTo: (next) => { if (typeof row.changeAction === "function") row.changeAction(next) }
                }
            }
        }

        Text {
            objectName: "settings-row-chevron"
            visible: row.kind === "navigation"
            Layout.leftMargin: -8
            Layout.rightMargin: 16
            text: "\u203a"
            font.pixelSize: 22
            color: Theme.palette.textTertiary
        }

        Item { visible: row.kind !== "navigation" && row.kind !== "toggle" && !row.stacked; Layout.preferredWidth: 4 }
    }

    implicitHeight: line.height

    HoverHandler { id: hover; enabled: row.kind !== "toggle" }
    // The whole row takes taps; on a toggle row a tap beside the switch flips
    // it as one on the switch does (which the switch handles itself).
    TapHandler {
        id: tap
        onTapped: (point) => {
            if (row.kind === "toggle" && switchBox.contains(switchBox.mapFromItem(row, point.position)))
                return
            row.clicked()
        }
    }

    Component {
        id: selectValue
        Rectangle {
            objectName: "settings-row-select-value"
            readonly property real preferredWidth: Math.min(200, valueText.implicitWidth + expand.implicitWidth + 24)
            readonly property real preferredHeight: Math.max(30, valueText.implicitHeight + 8)
            radius: 8
            color: Theme.palette.surfaceHigh
            border.width: 1
            border.color: Theme.palette.border
            RowLayout {
                anchors { fill: parent; leftMargin: 10; rightMargin: 8 }
                spacing: 4
                Text {
                    id: valueText
                    Layout.fillWidth: true
                    text: row.value
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Theme.text.bodyMedium.font
                    color: Theme.palette.textPrimary
                }
                Text {
                    id: expand
                    text: "\u25be"
                    color: Theme.palette.textSecondary
                    font: Theme.text.bodyMedium.font
                }
            }
        }
    }
}
