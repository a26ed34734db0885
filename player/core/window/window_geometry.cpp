#include "player/core/window/window_geometry.h"

#include "player/foundation/boxes/box.h"

#include <QDebug>

#include <algorithm>

namespace tavro {

std::optional<WorkArea> primaryArea(const std::vector<WorkArea>& areas) {
    if (areas.empty()) return std::nullopt;
    for (const auto& area : areas) {
        if (area.isPrimary) return area;
    }
    return areas.front();
}

QRectF centerIn(const QSizeF& size, const QRectF& area) {
    const double left = area.left() + (area.width() - size.width()) / 2;
    const double top = area.top() + (area.height() - size.height()) / 2;
    return QRectF(left, top, size.width(), size.height());
}

std::optional<QRectF> defaultWindowRect(const std::vector<WorkArea>& areas) {
    const auto primary = primaryArea(areas);
    if (!primary) return std::nullopt;
    const QSizeF size(std::min(window_limits::defaultWidth, primary->rect.width()),
                      std::min(window_limits::defaultHeight, primary->rect.height()));
    return centerIn(size, primary->rect);
}

bool isTitleBarReachable(const QRectF& rect, const std::vector<WorkArea>& areas) {
    const double strip = std::min(rect.height(), window_limits::titleStrip);
    for (const auto& area : areas) {
        const double overlapWidth = std::min(rect.right(), area.rect.right()) - std::max(rect.left(), area.rect.left());
        const double overlapHeight =
            std::min(rect.top() + strip, area.rect.bottom()) - std::max(rect.top(), area.rect.top());
        if (overlapWidth >= window_limits::reachableWidth && overlapHeight >= window_limits::reachableHeight) {
            return true;
        }
    }
    return false;
}

std::optional<QRectF> recoverOffscreenWindow(const QRectF& rect, const std::vector<WorkArea>& areas) {
    if (areas.empty()) return std::nullopt;
    if (isTitleBarReachable(rect, areas)) return rect;
    const QRectF primary = primaryArea(areas)->rect;
    const QSizeF size(std::min(rect.width(), primary.width()), std::min(rect.height(), primary.height()));
    return centerIn(size, primary);
}

std::optional<WorkArea> areaContaining(const QRectF& rect, const std::vector<WorkArea>& areas) {
    if (areas.empty()) return std::nullopt;
    const QPointF centre = rect.center();
    for (const auto& area : areas) {
        const QRectF& r = area.rect;
        if (centre.x() >= r.left() && centre.x() < r.right() && centre.y() >= r.top() && centre.y() < r.bottom()) {
            return area;
        }
    }
    return primaryArea(areas);
}

QRectF fitToAspect(const QRectF& bounds, const QRectF& area, double aspect) {
    double w = bounds.width();
    double h = w / aspect;
    if (h > area.height()) {
        h = area.height();
        w = area.height() * aspect;
    }
    if (w > area.width()) {
        w = area.width();
        h = area.width() / aspect;
    }
    w = std::max(w, window_limits::minimumWidth);
    h = std::max(h, window_limits::minimumHeight);
    const QPointF centre = bounds.center();
    const double left = std::clamp(centre.x() - w / 2, area.left(), std::max(area.left(), area.right() - w));
    const double top = std::clamp(centre.y() - h / 2, area.top(), std::max(area.top(), area.bottom() - h));
    return QRectF(left, top, w, h);
}

// ---------------------------------------------------------------------------

namespace {

QString jsonValueText(const Json& value) { return QString::fromStdString(value.dump()); }

double requireNumber(const Json& map, const char* key) {
    const auto it = map.find(key);
    const Json value = it == map.end() ? Json() : *it;
    if (auto number = jsonNumber(value)) return *number;
    throw WindowGeometryFormatError(QStringLiteral("Expected number for \"%1\", got %2")
                                        .arg(QLatin1String(key), jsonValueText(value))
                                        .toStdString());
}

}  // namespace

WindowGeometry WindowGeometry::fromMap(const Json& map) {
    if (!map.is_object()) {
        throw WindowGeometryFormatError(
            QStringLiteral("Expected a map, got %1").arg(jsonValueText(map)).toStdString());
    }
    const double width = requireNumber(map, "width");
    const double height = requireNumber(map, "height");
    if (!(width > 0) || !(height > 0)) {
        throw WindowGeometryFormatError(
            QStringLiteral("Non-positive window size: %1x%2").arg(width).arg(height).toStdString());
    }
    const auto it = map.find("maximized");
    const Json maximized = it == map.end() ? Json() : *it;
    if (!maximized.is_boolean()) {
        throw WindowGeometryFormatError(
            QStringLiteral("Expected bool for \"maximized\", got %1").arg(jsonValueText(maximized)).toStdString());
    }
    const double x = requireNumber(map, "x");
    const double y = requireNumber(map, "y");
    return WindowGeometry{QRectF(x, y, width, height), maximized.get<bool>()};
}

Json WindowGeometry::toMap() const {
    Json map = Json::object();
    map["x"] = bounds.left();
    map["y"] = bounds.top();
    map["width"] = bounds.width();
    map["height"] = bounds.height();
    map["maximized"] = maximized;
    return map;
}

std::optional<WindowGeometry> PersistentWindowGeometryStore::get() {
    try {
        const auto stored = box_->get<Json>(key);
        if (!stored) return std::nullopt;
        return WindowGeometry::fromMap(*stored);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[WindowGeometry] Discarding unreadable record: ") +
                                    QString::fromUtf8(e.what());
        try {
            box_->remove(key);
        } catch (const std::exception& removeError) {
            qWarning().noquote() << QStringLiteral("[WindowGeometry] Could not delete the unreadable record: ") +
                                        QString::fromUtf8(removeError.what());
        }
        return std::nullopt;
    }
}

QCoro::Task<void> PersistentWindowGeometryStore::save(WindowGeometry geometry) {
    box_->put(key, geometry.toMap());
    co_return;
}

QCoro::Task<void> InMemoryWindowGeometryStore::save(WindowGeometry geometry) {
    geometry_ = geometry;
    co_return;
}

}  // namespace tavro
