#pragma once

// The statistics panel's C++ side for QML: its placement and density by
// window size, and the sparkline item.
#include <QObject>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QVariantMap>

namespace tavro {

class StatsMath : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // An empty map when there is no room for a panel; else density ("full",
    // "compact"), panelWidth, topInset, maxHeight, labelFontSize,
    // valueFontSize, rowGap, showSparkline.
    Q_INVOKABLE QVariantMap metrics(double windowWidth, double windowHeight, double verticalInsets) const;
    Q_INVOKABLE bool sparklineShown(int points) const;
};

// Throughput (blue) and buffer (green) over the last minute: three faint grid
// lines and each series scaled to its own maximum; a missing value breaks
// the line.
class StatsSparklineItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QVariantList throughput READ throughput WRITE setThroughput NOTIFY changed)
    Q_PROPERTY(QVariantList buffer READ buffer WRITE setBuffer NOTIFY changed)

public:
    explicit StatsSparklineItem(QQuickItem* parent = nullptr);
    QVariantList throughput() const { return throughput_; }
    void setThroughput(const QVariantList& values);
    QVariantList buffer() const { return buffer_; }
    void setBuffer(const QVariantList& values);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    QVariantList throughput_;
    QVariantList buffer_;
};

// Registers "Tavro.PlaybackStats" 1.0: StatsMath, StatsSparkline.
void registerPlaybackStatsQmlTypes();

}  // namespace tavro
