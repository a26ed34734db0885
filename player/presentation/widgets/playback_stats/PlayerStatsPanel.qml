import QtQuick
import Tavro.PlaybackStats

// Places the statistics card in the top-left corner of the video (24 from
// the left, the metrics' top inset from the top); nothing when the window is
// too short or no sample has come yet.
Item {
    id: root
    property var rows: []
    property var throughput: []
    property var buffer: []
    property bool hasSample: rows.length > 0
    property real verticalInsets: 0
    signal copyRequested()
    signal hideRequested()
    anchors.fill: parent
    readonly property var metrics: StatsMath.metrics(width, height, verticalInsets)
    StatsPanel {
        visible: root.hasSample && root.metrics.density !== undefined
        x: 24
        y: root.metrics.topInset || 68
        metrics: root.metrics
        rows: root.rows
        throughput: root.throughput
        buffer: root.buffer
        onCopyRequested: root.copyRequested()
        onHideRequested: root.hideRequested()
    }
}
