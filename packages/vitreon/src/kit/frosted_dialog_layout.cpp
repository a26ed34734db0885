/*
 * Computes where a dialog's body parts and action buttons go, then applies it to the items. The
 * free functions are arithmetic over measured children and limits; each placement keeps the order
 * of its input, even where the visual order is reversed. FrostedChildren drives them during
 * polish: updatePolish() measures the visible children, asks the subclass's place() for a
 * placement, moves and sizes the items by index, and reports an implicit size. Input changes
 * request a polish rather than laying out at once, so several can share one pass.
 */
#include "packages/vitreon/src/kit/frosted_dialog_layout.h"

#include <QQmlProperty>

#include <algorithm>
#include <cmath>

namespace vitreon {

namespace {
constexpr double gap = 8;
}

// The upper bound is raised to the minimum first, because std::clamp is undefined when the bounds
// cross; the minimum wins, so 300..200 gives 300.
double Limits::constrainWidth(double w) const { return std::clamp(w, minWidth, std::max(minWidth, maxWidth)); }
double Limits::constrainHeight(double h) const { return std::clamp(h, minHeight, std::max(minHeight, maxHeight)); }

double frostedBodyIntrinsicWidth(const std::vector<LayoutChild>& children, double minWidth, double maxWidth) {
    double needed = 0;
    // The widest minimum decides: minimums of 120 and 340 within 280..560 give 340, which
    // frostedBodyLayout() may still narrow to its limits.
    for (const LayoutChild& c : children) needed = std::max(needed, c.minWidth);
    return std::clamp(needed, minWidth, std::max(minWidth, maxWidth));
}

Placement frostedBodyLayout(const std::vector<LayoutChild>& children, int scrolling, double minWidth, double maxWidth,
                            double viewportHeight, const Limits& limits) {
    Placement out;
    const double width = limits.constrainWidth(frostedBodyIntrinsicWidth(children, minWidth, maxWidth));
    out.children.resize(children.size());
    double fixed = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        // The scrolling child is measured last, since its height depends on what the others leave
        // over. An index outside the list means nothing scrolls.
        if (int(i) == scrolling) continue;
        out.children[i].width = width;
        out.children[i].height = children[i].heightFor(width);
        fixed += out.children[i].height;
    }
    if (scrolling >= 0 && scrolling < int(children.size())) {
        const double available = std::isinf(limits.maxHeight) ? viewportHeight : limits.maxHeight;
        // With 600 available and 150 fixed, a child asking for 700 gets 450 and one asking for 200
        // keeps 200.
        const double limit = fixed < available ? available - fixed : available;
        out.children[scrolling].width = width;
        out.children[scrolling].height = std::clamp(children[scrolling].heightFor(width), 0.0, limit);
    }
    double y = 0;
    for (PlacedChild& c : out.children) {
        c.x = 0;
        c.y = y;
        y += c.height;
    }
    out.width = width;
    out.height = limits.constrainHeight(y);
    return out;
}

Placement frostedActionsLayout(const std::vector<LayoutChild>& children, double rowMinWidth, bool rightToLeft,
                               const Limits& limits) {
    Placement out;
    out.children.resize(children.size());
    const double w = limits.maxWidth;
    if (children.empty()) {
        out.width = limits.minWidth;
        out.height = limits.minHeight;
        return out;
    }
    // A row needs exactly two children, a width above rowMinWidth and room for both at full width
    // plus the gap: 120 and 140 need 268.
    const bool row = children.size() == 2 && w > rowMinWidth &&
                     children[0].maxWidth + children[1].maxWidth + gap <= w;
    if (row) {
        PlacedChild& first = out.children[0];
        PlacedChild& second = out.children[1];
        first.width = std::min(children[0].maxWidth, w);
        second.width = std::min(children[1].maxWidth, w);
        first.height = children[0].heightFor(first.width);
        second.height = children[1].heightFor(second.width);
        const double rowHeight = std::max(first.height, second.height);
        // Widths 120 and 140 in 300 start at 32 and 160; right to left they start at 148 and 0, so
        // the second stays outermost.
        if (rightToLeft) {
            second.x = 0;
            first.x = second.width + gap;
        } else {
            second.x = w - second.width;
            first.x = w - second.width - gap - first.width;
        }
        first.y = (rowHeight - first.height) / 2;
        second.y = (rowHeight - second.height) / 2;
        out.width = limits.constrainWidth(w);
        out.height = limits.constrainHeight(rowHeight);
        return out;
    }
    double y = 0;
    // Stacked from the last child to the first, so the last is on top. The gap appears only
    // between children with height: 40, 0 and 40 total 88, not 96.
    for (std::size_t k = children.size(); k-- > 0;) {
        PlacedChild& c = out.children[k];
        c.width = w;
        c.height = children[k].heightFor(w);
        if (y > 0 && c.height > 0) y += gap;
        c.x = 0;
        c.y = y;
        y += c.height;
    }
    out.width = limits.constrainWidth(w);
    out.height = limits.constrainHeight(y);
    return out;
}

Placement liquidActionsLayout(const std::vector<LayoutChild>& children, bool rightToLeft, const Limits& limits) {
    Placement out;
    out.children.resize(children.size());
    const double w = limits.maxWidth;
    double line = 0;
    for (const LayoutChild& c : children) line += c.maxWidth;
    if (!children.empty()) line += gap * double(children.size() - 1);
    double height = 0;
    if (line <= w) {
        // One line, in the given order, ending at the trailing edge.
        double x = w - line;
        // Widths 80, 100 and 60 make a line of 256, so in 300 the first starts at 44.
        for (std::size_t i = 0; i < children.size(); ++i) {
            PlacedChild& c = out.children[i];
            c.width = children[i].maxWidth;
            c.height = children[i].heightFor(c.width);
            c.x = x;
            x += c.width + gap;
            height = std::max(height, c.height);
        }
        for (PlacedChild& c : out.children) c.y = (height - c.height) / 2;
    } else {
        // Stacked top-down in the given order at the leading edge, no gap.
        for (std::size_t i = 0; i < children.size(); ++i) {
            PlacedChild& c = out.children[i];
            c.width = std::min(children[i].maxWidth, w);
            c.height = children[i].heightFor(c.width);
            c.x = 0;
            c.y = height;
            height += c.height;
        }
    }
    // Mirrors either arrangement: x 44 with width 80 in 300 becomes 176.
    if (rightToLeft)
        for (PlacedChild& c : out.children) c.x = w - c.x - c.width;
    out.width = limits.constrainWidth(w);
    out.height = limits.constrainHeight(height);
    return out;
}

FrostedChildren::FrostedChildren(QQuickItem* parent) : QQuickItem(parent) {}

void FrostedChildren::setAvailableWidth(qreal v) {
    if (v == availableWidth_) return;
    availableWidth_ = v;
    changed();
}

void FrostedChildren::setAvailableHeight(qreal v) {
    if (v == availableHeight_) return;
    availableHeight_ = v;
    changed();
}

void FrostedChildren::changed() {
    Q_EMIT layoutInputChanged();
    polish();
}

void FrostedChildren::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    // Children are watched for implicit size and visibility, not for the position and size that
    // updatePolish() itself assigns, which would request another polish.
    if (change == ItemChildAddedChange && data.item) {
        connect(data.item, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(data.item, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        connect(data.item, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange) {
        polish();
    }
}

Limits FrostedChildren::limits() const { return Limits{0, availableWidth_, 0, availableHeight_}; }

std::vector<LayoutChild> FrostedChildren::measuredChildren() const {
    std::vector<LayoutChild> out;
    for (QQuickItem* item : childItems()) {
        if (!item->isVisible()) continue;
        LayoutChild c;
        const QVariant minimum = item->property("minimumWidth");
        c.maxWidth = item->implicitWidth();
        // A minimum above the implicit width is capped to it; without the property, the implicit
        // width is the minimum.
        c.minWidth = minimum.isValid() ? std::min(minimum.toDouble(), c.maxWidth) : c.maxWidth;
        // The callback may outlive the item, so it holds a guarded pointer and reports height 0
        // once the item is gone. The lookup matches only a signature with one QVariant, which is
        // how QML exposes an untyped parameter.
        QPointer<QQuickItem> guarded(item);
        c.heightFor = [guarded](double width) {
            if (!guarded) return 0.0;
            // Views whose height depends on their width (wrapped text) report
            // it through heightForWidth(); others keep their implicit height.
            QVariant result;
            if (guarded->metaObject()->indexOfMethod("heightForWidth(QVariant)") >= 0 &&
                QMetaObject::invokeMethod(guarded, "heightForWidth", Q_RETURN_ARG(QVariant, result),
                                          Q_ARG(QVariant, width)))
                return result.toDouble();
            return guarded->implicitHeight();
        };
        out.push_back(std::move(c));
    }
    return out;
}

void FrostedChildren::updatePolish() {
    // Filtered by the same test and in the same order as measuredChildren(), so index i means the
    // same item in both lists.
    std::vector<QQuickItem*> visible;
    for (QQuickItem* item : childItems())
        if (item->isVisible()) visible.push_back(item);
    const Placement placement = place(measuredChildren(), limits());
    for (std::size_t i = 0; i < visible.size() && i < placement.children.size(); ++i) {
        const PlacedChild& c = placement.children[i];
        visible[i]->setPosition(QPointF(c.x, c.y));
        visible[i]->setSize(QSizeF(c.width, c.height));
    }
    // Measured again because sizing an item can change its implicit width; the height still comes
    // from the placement made before.
    setImplicitSize(intrinsicWidth(measuredChildren(), placement), placement.height);
}

Placement FrostedDialogBody::place(const std::vector<LayoutChild>& children, const Limits& limits) const {
    return frostedBodyLayout(children, scrolling_, minWidth_, maxWidth_, viewportHeight_, limits);
}

Placement FrostedDialogActions::place(const std::vector<LayoutChild>& children, const Limits& limits) const {
    Limits row = limits;
    // The layout computes positions from the maximum width, so infinity would make them infinite;
    // the item's own width stands in, or 0 until it has one.
    if (std::isinf(row.maxWidth)) row.maxWidth = width() > 0 ? width() : 0;
    return frostedActionsLayout(children, rowMinWidth_, rightToLeft_, row);
}

Placement LiquidDialogActions::place(const std::vector<LayoutChild>& children, const Limits& limits) const {
    Limits bar = limits;
    if (std::isinf(bar.maxWidth)) bar.maxWidth = width() > 0 ? width() : 0;
    return liquidActionsLayout(children, rightToLeft_, bar);
}

double FrostedDialogActions::intrinsicWidth(const std::vector<LayoutChild>& children, const Placement&) const {
    double widest = 0, widestMinimum = 0;
    for (const LayoutChild& c : children) {
        widest = std::max(widest, c.maxWidth);
        widestMinimum = std::max(widestMinimum, c.minWidth);
    }
    // Stored as a side effect of this const method, so each polish refreshes it. The returned
    // width is that of the widest single child, 140 for 120 and 140, not the row's 268.
    minimumWidth_ = widestMinimum;
    return widest;
}

}  // namespace vitreon
