#pragma once

// Arrow keys between and inside focus regions. The shell divides the window
// into regions (the sidebar and the content), each a FocusScope. Inside a
// region an arrow key moves to the nearest focusable item in its direction,
// the same row first; a left or right move that reaches the end of the row,
// or any move that finds nothing, is handed to the region's exit handler
// (the shell moves focus to the other region), except inside a popup.
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <functional>
#include <optional>
#include <vector>

namespace tavro {

enum class TraversalDirection { left, right, up, down };

// Whether a left or right move from `focused` leaves its row: no candidate
// whose horizontal centre lies beyond the focused item's edge in that
// direction overlaps its vertical extent with a positive height. Up and
// down never end a row.
bool rowEndsIn(const QRectF& focused, const std::vector<QRectF>& candidates, TraversalDirection direction);
// The index of the candidate to move to: the nearest one lying in the
// direction, those sharing the row (or column) first; none when nothing lies
// that way.
std::optional<std::size_t> nearestInDirection(const QRectF& focused, const std::vector<QRectF>& candidates,
                                              TraversalDirection direction);

// True when the item lies in a Popup (dialog, menu, sheet).
bool isInsidePopupRoute(const QQuickItem* item);

// Focusable items below `scope` that can take focus now, in traversal order.
// A list or grid is no stop of its own: its items are.
std::vector<QQuickItem*> traversableDescendants(QQuickItem* scope);

// Items that use the arrow keys themselves (text fields, sliders, spin boxes,
// combo boxes, and any item whose property `keepsArrowKeys` is true): the
// regions leave their arrows alone.
bool keepsArrowKeys(const QQuickItem* item);

// Focuses an item and scrolls it into view in its nearest Flickable.
void requestFocusFor(QQuickItem* item);

class RegionTraversal : public QObject {
    Q_OBJECT

    // The FocusScope whose items this policy moves between.
    Q_PROPERTY(QQuickItem* region READ region WRITE setRegion NOTIFY regionChanged)
    // function(direction) -> bool: focus should leave the region that way;
    // answers whether it moved. Directions: 0 left, 1 right, 2 up, 3 down.
    Q_PROPERTY(QJSValue onExit READ onExit WRITE setOnExit NOTIFY onExitChanged)

public:
    using QObject::QObject;

    QQuickItem* region() const { return region_; }
    void setRegion(QQuickItem* region);
    QJSValue onExit() const { return onExit_; }
    void setOnExit(const QJSValue& handler);

    // True when the key was handled.
    Q_INVOKABLE bool inDirection(QQuickItem* current, int direction);

    // For C++ callers (tests, the shell): the exit handler as a function.
    std::function<bool(TraversalDirection)> exitHandler;

Q_SIGNALS:
    void regionChanged();
    void onExitChanged();

private:
    bool exit(QQuickItem* current, TraversalDirection direction);

    QPointer<QQuickItem> region_;
    QJSValue onExit_;
};

// Moves focus from the content to the sidebar's selected row and back to
// the place in the content that had it.
class SidebarFocusBoundary : public QObject {
    Q_OBJECT

    Q_PROPERTY(QQuickItem* selectedRow READ selectedRow WRITE setSelectedRow NOTIFY changed)
    Q_PROPERTY(QQuickItem* contentScope READ contentScope WRITE setContentScope NOTIFY changed)

public:
    using QObject::QObject;

    QQuickItem* selectedRow() const { return selectedRow_; }
    void setSelectedRow(QQuickItem* row);
    QQuickItem* contentScope() const { return contentScope_; }
    void setContentScope(QQuickItem* scope);
    QQuickItem* lastContentItem() const { return lastContent_; }

    Q_INVOKABLE bool focusSidebar();
    Q_INVOKABLE bool focusContent();

Q_SIGNALS:
    void changed();

private:
    QPointer<QQuickItem> selectedRow_;
    QPointer<QQuickItem> contentScope_;
    QPointer<QQuickItem> lastContent_;
};

// Gives the arrow keys of its window to the focus regions: an arrow pressed
// while focus is inside a region goes to that region's traversal before the
// focused item sees it, so lists and grids do not keep the keys that should
// leave them. While focus rests on a region itself (nothing in it focused
// yet), a key the traversal does not take brings focus to the region's first
// item. A key the traversal does not handle goes on to the item as usual;
// items that keep their arrows get them first. Lives as an item of the
// window it serves.
//
//   FocusRegionKeys { traversals: [sidebarTraversal, contentTraversal] }
class FocusRegionKeys : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QVariantList traversals READ traversals WRITE setTraversals NOTIFY traversalsChanged)

public:
    explicit FocusRegionKeys(QQuickItem* parent = nullptr);
    ~FocusRegionKeys() override;

    QVariantList traversals() const;
    void setTraversals(const QVariantList& traversals);

    // Handles one arrow key for the window's focused item; true when a
    // region moved focus.
    Q_INVOKABLE bool handleArrow(int key);

Q_SIGNALS:
    void traversalsChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QQuickWindow* window);

    std::vector<QPointer<RegionTraversal>> traversals_;
    QPointer<QQuickWindow> window_;
};

// Focus helpers for QML ("FocusMemory" singleton of Tavro.Core).
class FocusMemory : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void requestFocus(QQuickItem* item) { requestFocusFor(item); }
    Q_INVOKABLE bool isInsidePopupRoute(QQuickItem* item) const { return tavro::isInsidePopupRoute(item); }
};

// Registers the focus types under `uri` (the application's "Tavro.Core"):
// RegionTraversal, SidebarFocusBoundary, FocusRegionKeys, FocusMemoryRegion,
// the FocusMemoryItem attached keys and the FocusMemory helpers. Once per
// process.
void registerFocusQmlTypes(const char* uri = "Tavro.Core");

}  // namespace tavro
