#pragma once

// The geometry of the main window: the screens' usable areas, the stored
// frame, and the pure arithmetic of defaults, centring, off-screen recovery
// and fitting the window to a video's shape.
//
// Coordinates are logical points measured from the top-left corner of the
// primary screen, y growing downwards. A rectangle is a QRectF (left, top,
// width, height).
#include "player/foundation/json/json.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tavro {

class Box;

// One usable area of one screen (menu bars and panels left out).
struct WorkArea {
    QRectF rect;
    bool isPrimary = false;

    friend bool operator==(const WorkArea&, const WorkArea&) = default;
};

namespace window_limits {
inline constexpr double defaultWidth = 1280;
inline constexpr double defaultHeight = 800;
inline constexpr double minimumWidth = 720;
inline constexpr double minimumHeight = 480;
// The top band of a window by which the user drags it.
inline constexpr double titleStrip = 40;
inline constexpr double reachableWidth = 100;
inline constexpr double reachableHeight = 20;
}  // namespace window_limits

// The first primary area, else the first; none without areas.
std::optional<WorkArea> primaryArea(const std::vector<WorkArea>& areas);
// `size` centred in `area` (not clamped).
QRectF centerIn(const QSizeF& size, const QRectF& area);
// 1280 × 800, or the primary area's size where smaller, centred in it.
std::optional<QRectF> defaultWindowRect(const std::vector<WorkArea>& areas);
// Some area holds at least 100 × 20 points of the window's title strip.
bool isTitleBarReachable(const QRectF& rect, const std::vector<WorkArea>& areas);
// The rectangle itself while its title bar can be reached; else its size, cut
// to the primary area, centred there. None without areas.
std::optional<QRectF> recoverOffscreenWindow(const QRectF& rect, const std::vector<WorkArea>& areas);
// The first area holding the rectangle's centre (left and top edges in, right
// and bottom edges out); else the primary area.
std::optional<WorkArea> areaContaining(const QRectF& rect, const std::vector<WorkArea>& areas);
// The frame of `bounds`' width at `aspect` (width / height), shrunk to fit the
// area, raised to the minimum window size, centred on the old centre and kept
// inside the area. The minimum size may change the shape.
QRectF fitToAspect(const QRectF& bounds, const QRectF& area, double aspect);

// A stored record that cannot be read.
class WindowGeometryFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The remembered frame of the main window. While maximized, `bounds` is the
// frame to return to.
struct WindowGeometry {
    QRectF bounds;
    bool maximized = false;

    WindowGeometry markedMaximized() const { return WindowGeometry{bounds, true}; }

    // {"x", "y", "width", "height", "maximized"}; throws WindowGeometryFormatError.
    static WindowGeometry fromMap(const Json& map);
    Json toMap() const;

    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

class WindowGeometryStore {
public:
    virtual ~WindowGeometryStore() = default;
    virtual std::optional<WindowGeometry> get() = 0;
    virtual QCoro::Task<void> save(WindowGeometry geometry) = 0;
};

// The record "main" of the box "window_geometry". An unreadable record is
// logged, deleted and read as none.
class PersistentWindowGeometryStore final : public WindowGeometryStore {
public:
    static inline const QString boxName = QStringLiteral("window_geometry");
    static inline const QString key = QStringLiteral("main");

    explicit PersistentWindowGeometryStore(std::shared_ptr<Box> box) : box_(std::move(box)) {}
    std::optional<WindowGeometry> get() override;
    QCoro::Task<void> save(WindowGeometry geometry) override;

private:
    std::shared_ptr<Box> box_;
};

// Keeps the geometry for this run only (when the box cannot open).
class InMemoryWindowGeometryStore final : public WindowGeometryStore {
public:
    std::optional<WindowGeometry> get() override { return geometry_; }
    QCoro::Task<void> save(WindowGeometry geometry) override;

private:
    std::optional<WindowGeometry> geometry_;
};

}  // namespace tavro
