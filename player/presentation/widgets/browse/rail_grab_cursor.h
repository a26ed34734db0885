#pragma once

// The wrapper of a horizontal rail: shows the grab cursor over it and sees
// every wheel or trackpad scroll before the rail's own list does. A
// horizontal list scrolls sideways even on a vertical wheel, so a mostly
// vertical scroll (not a mouse wheel with Shift, which asks for sideways)
// goes to the page around the rail instead, as long as the page can move.
//
//   RailGrabCursor { width: parent.width; height: 260; ListView { anchors.fill: parent; orientation: ListView.Horizontal } }
#include <QQuickItem>

#include <optional>

namespace tavro {

// The vertical scroll position of the page around a rail.
struct PageScroll {
    double offset = 0;
    double minimum = 0;
    double maximum = 0;
    // False when the page does not take offsets from the user.
    bool userScrollable = true;
};

// The page's new offset for a scroll of (dx, dy) pixels (positive dy: the
// wheel turned away from the user, towards the start of the page), or none
// when the rail keeps the scroll.
std::optional<double> railPageOffset(double dx, double dy, bool mouseWheel, bool shift,
                                     const std::optional<PageScroll>& page);

class RailGrabCursor : public QQuickItem {
    Q_OBJECT

public:
    explicit RailGrabCursor(QQuickItem* parent = nullptr);

protected:
    bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool handOver(QWheelEvent* event);
    // The nearest enclosing Flickable that scrolls vertically.
    QQuickItem* page() const;
};

}  // namespace tavro
