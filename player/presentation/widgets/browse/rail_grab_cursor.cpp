/*
 * Decides for each wheel event whether the page around a horizontal rail moves or the rail keeps
 * the scroll. Both event entry points lead to handOver, which measures the scroll in pixels, reads
 * the enclosing Flickable's range and lets railPageOffset choose; a result moves the page and
 * consumes the event.
 */
#include "player/presentation/widgets/browse/rail_grab_cursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tavro {

std::optional<double> railPageOffset(double dx, double dy, bool mouseWheel, bool shift,
                                     const std::optional<PageScroll>& page) {
    // A tie stays with the rail.
    if (std::abs(dy) <= std::abs(dx)) return std::nullopt;  // mostly sideways: the rail's
    if (mouseWheel && shift) return std::nullopt;            // Shift turns a wheel sideways
    if (!page || !page->userScrollable) return std::nullopt;
    // At offset 100 in a range of 0 to 130, a dy of -60 aims at 160 and stops at 130. The inner
    // max covers a page shorter than its view, whose maximum falls below its minimum; std::clamp
    // requires ordered bounds.
    const double target = std::clamp(page->offset - dy, page->minimum, std::max(page->minimum, page->maximum));
    if (target == page->offset) return std::nullopt;  // at its end: the rail keeps it
    return target;
}

RailGrabCursor::RailGrabCursor(QQuickItem* parent) : QQuickItem(parent) {
    // Without this flag Qt does not call childMouseEventFilter.
    setFiltersChildMouseEvents(true);
    setCursor(QCursor(Qt::OpenHandCursor));
}

bool RailGrabCursor::childMouseEventFilter(QQuickItem* item, QEvent* event) {
    // Returning true keeps the event from the child; false lets the rail's list handle it.
    if (event->type() == QEvent::Wheel) return handOver(static_cast<QWheelEvent*>(event));
    return QQuickItem::childMouseEventFilter(item, event);
}

void RailGrabCursor::wheelEvent(QWheelEvent* event) {
    // An ignored event travels on to the items behind.
    if (!handOver(event)) event->ignore();
}

QQuickItem* RailGrabCursor::page() const {
    for (QQuickItem* p = parentItem(); p; p = p->parentItem()) {
        // Matched by class name, which also covers ListView and GridView, as both derive from
        // Flickable.
        if (!p->inherits("QQuickFlickable")) continue;
        const int direction = p->property("flickableDirection").toInt();
        // AutoFlickDirection (0) is vertical when the content is taller.
        const bool vertical = direction == 2 || direction == 3 ||
                              (direction == 0 && p->property("contentHeight").toDouble() != p->height());
        if (vertical) return p;
    }
    return nullptr;
}

bool RailGrabCursor::handOver(QWheelEvent* event) {
    QPointF delta = event->pixelDelta();
    // Without pixel deltas the event is treated as a mouse wheel; this also decides whether Shift
    // counts.
    const bool mouseWheel = delta.isNull();
    if (mouseWheel) {
        // Notches of 120 to lines, as the page's own wheel handling counts them.
        const double line = 20.0 * QGuiApplication::styleHints()->wheelScrollLines();
        // With 3 lines per notch, one notch of 120 becomes 60 pixels.
        delta = QPointF(event->angleDelta()) / 120.0 * line;
    }
    QQuickItem* flickable = page();
    std::optional<PageScroll> scroll;
    if (flickable) {
        const double originY = flickable->property("originY").toDouble();
        const double top = flickable->property("topMargin").toDouble();
        const double bottom = flickable->property("bottomMargin").toDouble();
        const double content = flickable->property("contentHeight").toDouble();
        // Margins widen the range: origin 0, margins of 20, content 1000 and height 600 give -20
        // to 420.
        scroll = PageScroll{flickable->property("contentY").toDouble(), originY - top,
                            originY + content + bottom - flickable->height(),
                            flickable->property("interactive").toBool()};
    }
    const auto target =
        railPageOffset(delta.x(), delta.y(), mouseWheel, event->modifiers().testFlag(Qt::ShiftModifier), scroll);
    // A target exists only when a page was found, so flickable is not null below.
    if (!target) return false;
    flickable->setProperty("contentY", *target);
    event->accept();
    return true;
}

}  // namespace tavro
