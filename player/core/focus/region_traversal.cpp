/*
 * Moves keyboard focus between items with the arrow keys, by where the items lie on screen.
 * FocusRegionKeys filters the window's key presses and gives an arrow to the first traversal whose
 * region holds the focus. RegionTraversal collects the region's focus stops, compares their scene
 * rectangles and focuses the best one, or calls its exit handler when the direction has none.
 * SidebarFocusBoundary handles the jump between a sidebar and the content beside it. A true result
 * means the key was dealt with; false leaves it to the focused item.
 */
#include "player/core/focus/region_traversal.h"

#include "player/core/focus/focus_memory.h"

#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>
#include <limits>

namespace tavro {

namespace {

// Tests the class by name through the meta-object, so the popup's C++ type isn't needed here; the
// other "QQuick..." tests do the same.
bool isPopup(const QObject* object) { return object && object->inherits("QQuickPopup"); }

// Ranges that just touch don't overlap: for 0 to 10 and 10 to 20 the test is 10 < 10, which is
// false.
bool overlaps(double aStart, double aEnd, double bStart, double bEnd) { return std::max(aStart, bStart) < std::min(aEnd, bEnd); }

// Judges a candidate by its centre, not its near edge, so one that partly overlaps the focused
// item still counts. Going right from an item that ends at 100, one spanning 90 to 120 has its
// centre at 105 and qualifies.
bool beyond(const QRectF& focused, const QRectF& c, TraversalDirection direction) {
    const QPointF centre = c.center();
    switch (direction) {
    case TraversalDirection::left: return centre.x() <= focused.left();
    case TraversalDirection::right: return centre.x() >= focused.right();
    case TraversalDirection::up: return centre.y() <= focused.top();
    case TraversalDirection::down: return centre.y() >= focused.bottom();
    }
    return false;
}

// The band is the focused item's row for left and right, and its column for up and down. A
// candidate with no extent along the direction of travel is not counted as sharing it.
bool sharesBand(const QRectF& focused, const QRectF& c, TraversalDirection direction) {
    const bool horizontal = direction == TraversalDirection::left || direction == TraversalDirection::right;
    return horizontal ? c.width() > 0 && overlaps(c.top(), c.bottom(), focused.top(), focused.bottom())
                      : c.height() > 0 && overlaps(c.left(), c.right(), focused.left(), focused.right());
}

// Scene coordinates make items with different parents comparable.
QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

void collect(QQuickItem* item, std::vector<QQuickItem*>& out) {
    for (QQuickItem* child : item->childItems()) {
        // Skips the whole subtree, so nothing under a hidden or disabled item becomes a stop.
        if (!child->isVisible() || !child->isEnabled()) continue;
        // An item view is not a stop itself, but the search still goes into it and can collect its
        // delegates.
        if (child->activeFocusOnTab() && !child->inherits("QQuickItemView")) out.push_back(child);
        collect(child, out);
    }
}

}  // namespace

// Tells whether a left or right move has no further item in the same row. The caller then leaves
// the region instead of jumping diagonally to another row. Up and down give false, since moving to
// an item outside the column is allowed there.
bool rowEndsIn(const QRectF& focused, const std::vector<QRectF>& candidates, TraversalDirection direction) {
    if (direction == TraversalDirection::up || direction == TraversalDirection::down) return false;
    for (const QRectF& c : candidates) {
        if (c == focused || !beyond(focused, c, direction)) continue;
        if (sharesBand(focused, c, direction)) return false;
    }
    return true;
}

std::optional<std::size_t> nearestInDirection(const QRectF& focused, const std::vector<QRectF>& candidates,
                                              TraversalDirection direction) {
    std::optional<std::size_t> best;
    bool bestInBand = false;
    double bestDistance = std::numeric_limits<double>::max();
    const QPointF from = focused.center();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const QRectF& c = candidates[i];
        if (c == focused || !beyond(focused, c, direction)) continue;
        const bool inBand = sharesBand(focused, c, direction);
        const QPointF to = c.center();
        const double distance = std::hypot(to.x() - from.x(), to.y() - from.y());
        // Sharing the band outranks distance, which decides only between candidates alike in that
        // respect; equal distances keep the earlier one. Going down from a 10 by 10 item at (0,
        // 0), one of that size at (0, 100) is 100 away but in the column, so it beats one at (12,
        // 12) about 17 away.
        if (!best || (inBand && !bestInBand) || (inBand == bestInBand && distance < bestDistance)) {
            best = i;
            bestInBand = inBand;
            bestDistance = distance;
        }
    }
    return best;
}

bool isInsidePopupRoute(const QQuickItem* item) {
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        // Climbs the visual parents but looks at each one's QObject parent, because a popup is not
        // an item and doesn't appear in the parentItem() chain.
        if (isPopup(at->parent())) return true;
    }
    return false;
}

std::vector<QQuickItem*> traversableDescendants(QQuickItem* scope) {
    std::vector<QQuickItem*> out;
    if (scope) collect(scope, out);
    return out;
}

bool keepsArrowKeys(const QQuickItem* item) {
    static const char* const kinds[] = {"QQuickTextInput", "QQuickTextEdit", "QQuickSlider", "QQuickRangeSlider",
                                        "QQuickSpinBox",   "QQuickComboBox", "QQuickDial",   "QQuickTumbler"};
    if (!item) return false;
    for (const char* kind : kinds)
        if (item->inherits(kind)) return true;
    // A control written in QML says so itself (a segmented control steps
    // through its segments with left and right).
    return item->property("keepsArrowKeys").toBool();
}

void requestFocusFor(QQuickItem* item) {
    if (!item) return;
    item->forceActiveFocus(Qt::TabFocusReason);
    // Bring it into view in the nearest Flickable.
    for (QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
        if (!at->inherits("QQuickFlickable")) continue;
        QQuickItem* content = at->property("contentItem").value<QQuickItem*>();
        if (!content) break;
        // The position is taken in content coordinates, the same ones contentX and contentY use.
        // With contentY 100 and height 200 the view shows 100 to 300; an item from 280 to 340 ends
        // below it, so contentY becomes 340 - 200 = 140. An item already in view causes no
        // scrolling.
        const QRectF r = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        const double x = at->property("contentX").toDouble();
        const double y = at->property("contentY").toDouble();
        const double w = at->width();
        const double h = at->height();
        if (r.top() < y) at->setProperty("contentY", r.top());
        else if (r.bottom() > y + h) at->setProperty("contentY", r.bottom() - h);
        if (r.left() < x) at->setProperty("contentX", r.left());
        else if (r.right() > x + w) at->setProperty("contentX", r.right() - w);
        // Just the nearest Flickable is scrolled; any around it keep their position.
        break;
    }
}

void RegionTraversal::setRegion(QQuickItem* region) {
    if (region_ == region) return;
    region_ = region;
    Q_EMIT regionChanged();
}

void RegionTraversal::setOnExit(const QJSValue& handler) {
    onExit_ = handler;
    Q_EMIT onExitChanged();
}

// Inside a popup neither handler runs, so arrows can't carry focus out to the page beneath. The
// C++ handler comes before the QML callback, and when it is set the callback isn't tried even if
// the handler answers false.
bool RegionTraversal::exit(QQuickItem* current, TraversalDirection direction) {
    if (isInsidePopupRoute(current)) return false;
    if (exitHandler) return exitHandler(direction);
    if (onExit_.isCallable()) return onExit_.call({QJSValue(int(direction))}).toBool();
    return false;
}

bool RegionTraversal::inDirection(QQuickItem* current, int value) {
    // The range test has to come before the cast, since the direction arrives as a plain int.
    if (!current || !region_ || value < 0 || value > 3) return false;
    const auto direction = static_cast<TraversalDirection>(value);
    // The stops are gathered anew for each move, so items added, hidden or moved since the last
    // key are taken into account. The current item may be among them; its rectangle equals the
    // focused one and is passed over.
    const auto items = traversableDescendants(region_);
    std::vector<QRectF> rects;
    rects.reserve(items.size());
    for (QQuickItem* item : items) rects.push_back(sceneRect(item));
    const QRectF focused = sceneRect(current);
    if (!rowEndsIn(focused, rects, direction)) {
        if (const auto next = nearestInDirection(focused, rects, direction)) {
            // Entering a region that remembers its focus lands on its item.
            requestFocusFor(FocusMemoryRegion::landingFor(current, items[*next]));
            return true;
        }
    }
    return exit(current, direction);
}

void SidebarFocusBoundary::setSelectedRow(QQuickItem* row) {
    selectedRow_ = row;
    Q_EMIT changed();
}

void SidebarFocusBoundary::setContentScope(QQuickItem* scope) {
    contentScope_ = scope;
    Q_EMIT changed();
}

bool SidebarFocusBoundary::focusSidebar() {
    if (!selectedRow_ || !selectedRow_->window()) return false;
    QQuickItem* focused = selectedRow_->window()->activeFocusItem();
    // Notes where focus came from so that focusContent() can return there. If the selected row
    // already has the focus, the earlier note is kept.
    if (focused && focused != selectedRow_) lastContent_ = focused;
    requestFocusFor(selectedRow_);
    return selectedRow_->hasActiveFocus();
}

bool SidebarFocusBoundary::focusContent() {
    // The noted item is used just while it is still in a window and visible; otherwise focus goes
    // to the first stop of the content scope that has a window.
    if (lastContent_ && lastContent_->window() && lastContent_->isVisible()) {
        requestFocusFor(lastContent_);
        return lastContent_->hasActiveFocus();
    }
    for (QQuickItem* item : traversableDescendants(contentScope_)) {
        if (!item->window()) continue;
        requestFocusFor(item);
        return item->hasActiveFocus();
    }
    return false;
}

FocusRegionKeys::FocusRegionKeys(QQuickItem* parent) : QQuickItem(parent) {}

FocusRegionKeys::~FocusRegionKeys() { watch(nullptr); }

QVariantList FocusRegionKeys::traversals() const {
    QVariantList out;
    for (const auto& traversal : traversals_)
        if (traversal) out.push_back(QVariant::fromValue(static_cast<QObject*>(traversal.data())));
    return out;
}

// Entries that aren't a RegionTraversal are dropped. Order matters, because handleArrow() settles
// on the first one whose region holds the focus.
void FocusRegionKeys::setTraversals(const QVariantList& traversals) {
    traversals_.clear();
    for (const QVariant& value : traversals)
        if (auto* traversal = qobject_cast<RegionTraversal*>(value.value<QObject*>())) traversals_.emplace_back(traversal);
    Q_EMIT traversalsChanged();
}

void FocusRegionKeys::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // Follows the item from window to window; the window is null when the item leaves its scene,
    // which removes the filter.
    if (change == ItemSceneChange) watch(value.window);
}

void FocusRegionKeys::watch(QQuickWindow* window) {
    // Installing on one window at a time matters: a filter left on the old window would still
    // receive its events.
    if (window_ == window) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
}

bool FocusRegionKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Arrow keys can carry the keypad modifier, so it is masked out; with Shift, Ctrl, Alt or Meta
    // the key passes through.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    if (!handleArrow(key->key())) return false;
    key->accept();
    return true;
}

bool FocusRegionKeys::handleArrow(int key) {
    int direction = -1;
    switch (key) {
    case Qt::Key_Left: direction = int(TraversalDirection::left); break;
    case Qt::Key_Right: direction = int(TraversalDirection::right); break;
    case Qt::Key_Up: direction = int(TraversalDirection::up); break;
    case Qt::Key_Down: direction = int(TraversalDirection::down); break;
    default: return false;
    }
    QQuickItem* focused = window_ ? window_->activeFocusItem() : nullptr;
    // Text fields, sliders and similar controls need the arrows themselves.
    if (!focused || keepsArrowKeys(focused)) return false;
    for (const auto& traversal : traversals_) {
        QQuickItem* region = traversal ? traversal->region() : nullptr;
        // Passes over traversals whose region is gone, hidden or doesn't hold the focus. The first
        // that fits settles the result, and later ones are not asked.
        if (!region || !region->isVisible() || (focused != region && !region->isAncestorOf(focused))) continue;
        if (traversal->inDirection(focused, direction)) return true;
        // Focus rests on the region or a container in it, not on one of its
        // stops: the key brings it to the region's first stop.
        if (focused->activeFocusOnTab() && !focused->inherits("QQuickItemView")) return false;
        const auto stops = traversableDescendants(region);
        if (stops.empty()) return false;
        requestFocusFor(stops.front());
        return true;
    }
    return false;
}

void registerFocusQmlTypes(const char* uri) {
    // The static initializer runs once per process, so repeated calls register nothing more, and a
    // different uri in a later call has no effect.
    static const bool registered = [uri] {
        qmlRegisterType<RegionTraversal>(uri, 1, 0, "RegionTraversal");
        qmlRegisterType<SidebarFocusBoundary>(uri, 1, 0, "SidebarFocusBoundary");
        qmlRegisterType<FocusRegionKeys>(uri, 1, 0, "FocusRegionKeys");
        qmlRegisterType<FocusMemoryRegion>(uri, 1, 0, "FocusMemoryRegion");
        // Not creatable from QML because it exists just to supply the attached key and index.
        qmlRegisterUncreatableType<FocusMemoryItem>(uri, 1, 0, "FocusMemoryItem", QStringLiteral("attached"));
        qmlRegisterSingletonType<FocusMemory>(uri, 1, 0, "FocusMemory",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new FocusMemory; });
        return true;
    }();
    Q_UNUSED(registered);
}

}  // namespace tavro
