import QtQuick
import QtQuick.Controls
import Tavro.PlaybackStats
import "qrc:/tavro/video_controls"

// The statistics card: header with copy and hide, one row per statistic
// (label, optional mode pill, value coloured by tone), and in the full
// density the throughput and buffer sparkline; in the compact one a
// footnote instead. The rows scroll when they do not fit.
OsdPanel {
    id: panel
    objectName: "stats-panel"
    property var metrics: ({})
    // [{id, label, value, tone: "normal"|"good"|"warn", pill: text or ""}]
    property var rows: []
    property var throughput: []
    property var buffer: []
    property color textPrimary: "#f2f2f2"
    property color textSecondary: Qt.rgba(1, 1, 1, 0.6)
    readonly property bool compact: metrics.density === "compact"
    readonly property real buttonSize: compact ? 44 : 32
    signal copyRequested()
    signal hideRequested()

    width: metrics.panelWidth || 352
    height: Math.min(metrics.maxHeight || 400, column.implicitHeight + 7 + 15)

    function toneColour(tone) {
        return tone === "good" ? "#4FD8A8" : tone === "warn" ? "#E8B27C" : panel.textPrimary
    }

    Column {
        id: column
        x: 16; y: 7
        width: panel.width - 32
        Item {
            width: parent.width; height: panel.buttonSize
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: l10n.messages.settingsStatsOverlayTitle.toUpperCase()
                textFormat: Text.PlainText
                color: panel.textSecondary; font.pixelSize: 11; font.weight: Font.DemiBold; font.letterSpacing: 1.4
            }
            Row {
                anchors.right: parent.right
                ControlButton { objectName: "stats-copy"; extent: panel.buttonSize; iconSize: 15; glyph: "copy"; tooltip: l10n.messages.statsCopy; onPressed: panel.copyRequested() }
                ControlButton { objectName: "stats-close"; extent: panel.buttonSize; iconSize: 15; glyph: "close"; tooltip: l10n.messages.statsHide; onPressed: panel.hideRequested() }
            }
        }
        Rectangle { width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.08) }
        Item { width: 1; height: 11 }
        Flickable {
            width: parent.width
            height: Math.min(body.implicitHeight, (panel.metrics.maxHeight || 400) - panel.buttonSize - 12 - 7 - 15 - (footnote.visible ? footnote.implicitHeight + 9 : 0))
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: body
                width: parent.width
                spacing: panel.metrics.rowGap || 7
                Repeater {
                    model: panel.rows
                    // A long label or value wraps onto more lines, never cut.
                    Row {
                        id: statRow
                        objectName: "stats-row-" + modelData.id
                        width: body.width
                        spacing: 0
                        readonly property bool hasPill: (modelData.pill || "").length > 0
                        Text {
                            objectName: "stats-label-" + modelData.id
                            anchors.verticalCenter: parent.verticalCenter
                            width: 90; wrapMode: Text.WordWrap
                            text: modelData.label
                            textFormat: Text.PlainText
                            color: panel.textSecondary; font.pixelSize: Math.round(panel.metrics.labelFontSize || 11.5)
                            lineHeight: 1.45
                        }
                        Item { width: 12; height: 1 }
                        Rectangle {
                            id: pill
                            visible: statRow.hasPill
                            anchors.verticalCenter: parent.verticalCenter
                            width: pillText.implicitWidth + 10; height: pillText.implicitHeight + 4; radius: 4
                            color: Qt.rgba(0xE8 / 255, 0x72 / 255, 0x2C / 255, 0.18)
                            border.width: 1; border.color: Qt.rgba(0xE8 / 255, 0x72 / 255, 0x2C / 255, 0.42)
                            Text { id: pillText; anchors.centerIn: parent; text: modelData.pill || ""; textFormat: Text.PlainText; color: "#E8B27C"; font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 0.7 }
                        }
                        Item { visible: statRow.hasPill; width: 7; height: 1 }
                        Text {
                            objectName: "stats-value-" + modelData.id
                            anchors.verticalCenter: parent.verticalCenter
                            width: statRow.width - 102 - (statRow.hasPill ? pill.width + 7 : 0)
                            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                            text: modelData.value
                            textFormat: Text.PlainText
                            color: panel.toneColour(modelData.tone)
                            font.pixelSize: Math.round(panel.metrics.valueFontSize || 12)
                            font.weight: Font.Medium
                        }
                    }
                }
                Column {
                    objectName: "stats-sparkline-section"
                    visible: !!panel.metrics.showSparkline && StatsMath.sparklineShown(panel.buffer.length)
                    width: body.width
                    topPadding: 12
                    Rectangle { width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.08) }
                    Item { width: 1; height: 7 }
                    Item {
                        width: parent.width; height: legend.height
                        Text { anchors.right: parent.right; text: l10n.messages.statsLast60Seconds; color: panel.textSecondary; font.pixelSize: 10 }
                    Row {
                        id: legend
                        spacing: 6
                        Rectangle { width: 12; height: 2; color: "#7FB4FF"; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: l10n.messages.statsLegendThroughput; color: panel.textSecondary; font.pixelSize: 10 }
                        Item { width: 6; height: 1 }
                        Rectangle { width: 12; height: 2; color: "#4FD8A8"; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: l10n.messages.statsLegendBuffer; color: panel.textSecondary; font.pixelSize: 10 }
                    }
                    }
                    Item { width: 1; height: 7 }
                    StatsSparkline {
                        objectName: "stats-sparkline"
                        width: panel.width - 30 - 2; height: 54
                        x: -1
                        throughput: panel.throughput
                        buffer: panel.buffer
                    }
                }
            }
        }
        Text {
            id: footnote
            objectName: "stats-compact-footnote"
            visible: panel.compact
            width: parent.width
            topPadding: 9
            text: l10n.messages.statsCompactFootnote
            color: panel.textSecondary; font.pixelSize: 10; lineHeight: 1.4; wrapMode: Text.Wrap
        }
    }
}
