/*
 * Bridges the panel's layout calculations to QML and paints the sparkline. Metrics go out as a map
 * that QML can read by key. Series come in as variant lists, are stored as given and become
 * optional doubles, then line segments, at each paint, so a resize needs no stored geometry.
 */
#include "player/presentation/widgets/playback_stats/stats_panel_qml.h"

#include "player/presentation/widgets/playback_stats/stats_layout.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

namespace tavro {

QVariantMap StatsMath::metrics(double windowWidth, double windowHeight, double verticalInsets) const {
    const auto m = StatsMetrics::resolve(QSizeF(windowWidth, windowHeight), verticalInsets);
    if (!m) return {};
    return {{QStringLiteral("density"), m->density == StatsDensity::full ? QStringLiteral("full") : QStringLiteral("compact")},
            {QStringLiteral("panelWidth"), m->panelWidth},
            {QStringLiteral("topInset"), m->topInset},
            {QStringLiteral("maxHeight"), m->maxHeight},
            {QStringLiteral("labelFontSize"), m->labelFontSize},
            {QStringLiteral("valueFontSize"), m->valueFontSize},
            {QStringLiteral("rowGap"), m->rowGap},
            {QStringLiteral("showSparkline"), m->showSparkline}};
}

bool StatsMath::sparklineShown(int points) const {
    // The sign is checked before the cast: -1 would become a huge unsigned count and pass as
    // enough points.
    return points >= 0 && tavro::sparklineShown(std::size_t(points));
}

StatsSparklineItem::StatsSparklineItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

// Lists are not compared, so each assignment notifies and schedules a repaint, even with equal
// values. Both series share the changed signal.
void StatsSparklineItem::setThroughput(const QVariantList& values) {
    throughput_ = values;
    Q_EMIT changed();
    update();
}

void StatsSparklineItem::setBuffer(const QVariantList& values) {
    buffer_ = values;
    Q_EMIT changed();
    update();
}

namespace {

// Keeps one entry per input value, with an empty one for null or unconvertible input. Dropping it
// instead would shift later points left and join the line across the gap.
std::vector<std::optional<double>> seriesOf(const QVariantList& values) {
    std::vector<std::optional<double>> out;
    for (const auto& v : values) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        out.push_back(v.isValid() && !v.isNull() && ok ? std::optional<double>(d) : std::nullopt);
    }
    return out;
}

void strokeSeries(QPainter* painter, const std::vector<QPolygonF>& segments, QColor colour) {
    QPen pen(colour, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    for (const auto& segment : segments) {
        // A value between two gaps is a segment of one point. A polyline needs two, so it is drawn
        // as a dot, which the round cap shapes.
        if (segment.size() == 1)
            painter->drawPoint(segment.first());
        else
            painter->drawPolyline(segment);
    }
}

}  // namespace

void StatsSparklineItem::paint(QPainter* painter) {
    const double w = width();
    const double h = height();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(QColor(255, 255, 255, 18), 1));
    // The grid goes first so that the series lie over it; at a height of 100 the lines are at 20,
    // 50 and 80.
    for (double share : {0.2, 0.5, 0.8}) painter->drawLine(QPointF(0, h * share), QPointF(w, h * share));
    strokeSeries(painter, sparklineSegments(seriesOf(throughput_), w, h), QColor(0xFF7FB4FF));
    strokeSeries(painter, sparklineSegments(seriesOf(buffer_), w, h), QColor(0xFF4FD8A8));
}

void registerPlaybackStatsQmlTypes() {
    // The static initialiser runs once per process, so repeated calls register nothing twice.
    static const bool registered = [] {
        const char* uri = "Tavro.PlaybackStats";
        qmlRegisterSingletonType<StatsMath>(uri, 1, 0, "StatsMath",
                                            [](QQmlEngine*, QJSEngine*) -> QObject* { return new StatsMath; });
        qmlRegisterType<StatsSparklineItem>(uri, 1, 0, "StatsSparkline");
        return true;
    }();
    Q_UNUSED(registered);
}

}  // namespace tavro
