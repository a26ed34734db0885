#pragma once

// The layout boxes of the glass dialog:
// - FrostedDialogBody stacks icon, title, content and actions at the width
//   of the widest (between two limits) and gives the one scrolling child
//   (the content) the height left in the window;
// - FrostedDialogActions puts exactly two actions side by side at the
//   trailing edge when they fit, and otherwise stacks every action full
//   width, the last (primary) one on top;
// - LiquidDialogActions, the liquid look's bar, puts the actions in their
//   given order on one line at the trailing edge when they fit, and
//   otherwise stacks them top-down in that order at the leading edge.
// The layout rules are pure functions, so measuring never moves a child.
#include <QQuickItem>

#include <functional>
#include <limits>
#include <vector>

namespace vitreon {

constexpr double unbounded = std::numeric_limits<double>::infinity();

struct LayoutChild {
    double minWidth = 0;   // minimum intrinsic width (unbounded height)
    double maxWidth = 0;   // maximum intrinsic width
    // The child's height when laid out at `width` (its natural height).
    std::function<double(double width)> heightFor;
};

struct PlacedChild {
    double x = 0, y = 0, width = 0, height = 0;
};

struct Placement {
    double width = 0, height = 0;
    std::vector<PlacedChild> children;
};

struct Limits {
    double minWidth = 0, maxWidth = unbounded, minHeight = 0, maxHeight = unbounded;
    double constrainWidth(double w) const;
    double constrainHeight(double h) const;
};

Placement frostedBodyLayout(const std::vector<LayoutChild>& children, int scrolling, double minWidth, double maxWidth,
                            double viewportHeight, const Limits& limits);
double frostedBodyIntrinsicWidth(const std::vector<LayoutChild>& children, double minWidth, double maxWidth);

Placement frostedActionsLayout(const std::vector<LayoutChild>& children, double rowMinWidth, bool rightToLeft,
                               const Limits& limits);
Placement liquidActionsLayout(const std::vector<LayoutChild>& children, bool rightToLeft, const Limits& limits);

// Shared base of the two boxes: children in list order, laid out on polish;
// the implicit size is the measured size under the parent's width.
class FrostedChildren : public QQuickItem {
    Q_OBJECT
    // The width the parent allows (unbounded when not set).
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY layoutInputChanged)
    Q_PROPERTY(qreal availableHeight READ availableHeight WRITE setAvailableHeight NOTIFY layoutInputChanged)
public:
    explicit FrostedChildren(QQuickItem* parent = nullptr);
    qreal availableWidth() const { return availableWidth_; }
    void setAvailableWidth(qreal v);
    qreal availableHeight() const { return availableHeight_; }
    void setAvailableHeight(qreal v);

Q_SIGNALS:
    void layoutInputChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void updatePolish() override;
    std::vector<LayoutChild> measuredChildren() const;
    Limits limits() const;
    virtual Placement place(const std::vector<LayoutChild>& children, const Limits& limits) const = 0;
    // The width the box reports to its parent.
    virtual double intrinsicWidth(const std::vector<LayoutChild>&, const Placement& placement) const {
        return placement.width;
    }
    void changed();

private:
    qreal availableWidth_ = unbounded;
    qreal availableHeight_ = unbounded;
};

class FrostedDialogBody : public FrostedChildren {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int scrolling READ scrolling WRITE setScrolling NOTIFY layoutInputChanged)
    Q_PROPERTY(qreal minWidth READ minWidth WRITE setMinWidth NOTIFY layoutInputChanged)
    Q_PROPERTY(qreal maxWidth READ maxWidth WRITE setMaxWidth NOTIFY layoutInputChanged)
    Q_PROPERTY(qreal viewportHeight READ viewportHeight WRITE setViewportHeight NOTIFY layoutInputChanged)
public:
    using FrostedChildren::FrostedChildren;
    int scrolling() const { return scrolling_; }
    void setScrolling(int v) { if (v != scrolling_) { scrolling_ = v; changed(); } }
    qreal minWidth() const { return minWidth_; }
    void setMinWidth(qreal v) { if (v != minWidth_) { minWidth_ = v; changed(); } }
    qreal maxWidth() const { return maxWidth_; }
    void setMaxWidth(qreal v) { if (v != maxWidth_) { maxWidth_ = v; changed(); } }
    qreal viewportHeight() const { return viewportHeight_; }
    void setViewportHeight(qreal v) { if (v != viewportHeight_) { viewportHeight_ = v; changed(); } }

protected:
    Placement place(const std::vector<LayoutChild>& children, const Limits& limits) const override;

private:
    int scrolling_ = -1;
    qreal minWidth_ = 320;
    qreal maxWidth_ = 540;
    qreal viewportHeight_ = 600;
};

class FrostedDialogActions : public FrostedChildren {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal rowMinWidth READ rowMinWidth WRITE setRowMinWidth NOTIFY layoutInputChanged)
    // The ambient text direction (the primary action goes to the left edge).
    Q_PROPERTY(bool rightToLeft READ rightToLeft WRITE setRightToLeft NOTIFY layoutInputChanged)
public:
    using FrostedChildren::FrostedChildren;
    qreal rowMinWidth() const { return rowMinWidth_; }
    void setRowMinWidth(qreal v) { if (v != rowMinWidth_) { rowMinWidth_ = v; changed(); } }
    bool rightToLeft() const { return rightToLeft_; }
    void setRightToLeft(bool v) { if (v != rightToLeft_) { rightToLeft_ = v; changed(); } }

    // The widest action's minimum width (what the dialog body needs).
    Q_PROPERTY(qreal minimumWidth READ minimumWidth NOTIFY layoutInputChanged)
    qreal minimumWidth() const { return minimumWidth_; }

protected:
    Placement place(const std::vector<LayoutChild>& children, const Limits& limits) const override;
    double intrinsicWidth(const std::vector<LayoutChild>& children, const Placement&) const override;

private:
    qreal rowMinWidth_ = 400;
    mutable qreal minimumWidth_ = 0;
    bool rightToLeft_ = false;
};

class LiquidDialogActions : public FrostedChildren {
    Q_OBJECT
    QML_ELEMENT
    // The ambient text direction (the line then starts at the right edge).
    Q_PROPERTY(bool rightToLeft READ rightToLeft WRITE setRightToLeft NOTIFY layoutInputChanged)
public:
    using FrostedChildren::FrostedChildren;
    bool rightToLeft() const { return rightToLeft_; }
    void setRightToLeft(bool v) { if (v != rightToLeft_) { rightToLeft_ = v; changed(); } }

protected:
    Placement place(const std::vector<LayoutChild>& children, const Limits& limits) const override;

private:
    bool rightToLeft_ = false;
};

}  // namespace vitreon
