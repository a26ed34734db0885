/*
 * Remembers the last focused keyed item of each region and finds the item to focus on return. An
 * attached object listens to its item's active focus and reports a gain to the nearest region
 * around it, which stores key and index. On entry, entryItem() gathers the region's keyed items
 * afresh and picks one, so the memory holds no pointer to an item that may since be destroyed.
 * Entry comes through landingFor() for arrow moves, or through itemChange() when the region itself
 * gets the focus.
 */
#include "player/core/focus/focus_memory.h"

#include "player/core/focus/region_traversal.h"

#include <QQuickWindow>

#include <functional>
#include <limits>

namespace tavro {

namespace {

// One hidden or disabled ancestor is enough to rule the item out, and so is having no window.
bool canTakeFocus(const QQuickItem* item) {
    for (const QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isVisible() || !i->isEnabled()) return false;
    return item->window() != nullptr;
}

// Every item of the region below `item` that carries a key, the region's
// nested regions left out.
void collect(QQuickItem* item, const FocusMemoryRegion* region, std::vector<FocusMemoryItemAttached*>& out) {
    for (QQuickItem* child : item->childItems()) {
        if (child != region && qobject_cast<FocusMemoryRegion*>(child)) continue;
        // The false argument asks for an existing attached object without creating one, so items
        // that use no FocusMemoryItem property stay untouched.
        auto* attached = qobject_cast<FocusMemoryItemAttached*>(qmlAttachedPropertiesObject<FocusMemoryItem>(child, false));
        if (attached && !attached->key().isEmpty()) out.push_back(attached);
        collect(child, region, out);
    }
}

}  // namespace

FocusMemoryItemAttached::FocusMemoryItemAttached(QObject* owner)
    : QObject(owner), item_(qobject_cast<QQuickItem*>(owner)) {
    // On an owner that isn't a QQuickItem, item_ stays null and focus is not followed.
    if (item_) connect(item_, &QQuickItem::activeFocusChanged, this, &FocusMemoryItemAttached::focusChanged);
}

void FocusMemoryItemAttached::setKey(const QString& key) {
    if (key == key_) return;
    key_ = key;
    Q_EMIT changed();
}

void FocusMemoryItemAttached::setIndex(int index) {
    if (index == index_) return;
    index_ = index;
    Q_EMIT changed();
}

// Runs on losing focus as well as on gaining it; just the gain is recorded. An item without a key
// is ignored, so the region keeps what it remembered before.
void FocusMemoryItemAttached::focusChanged() {
    if (!item_ || !item_->hasActiveFocus() || key_.isEmpty()) return;
    if (FocusMemoryRegion* region = FocusMemoryRegion::around(item_)) region->remember(*this);
}

FocusMemoryRegion::FocusMemoryRegion(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemIsFocusScope);
}

void FocusMemoryRegion::setInitialKey(const QString& key) {
    if (key == initialKey_) return;
    initialKey_ = key;
    Q_EMIT changed();
}

void FocusMemoryRegion::remember(const FocusMemoryItemAttached& item) {
    if (item.key() == rememberedKey_ && item.index() == rememberedIndex_) return;
    rememberedKey_ = item.key();
    rememberedIndex_ = item.index();
    Q_EMIT changed();
}

QQuickItem* FocusMemoryRegion::entryItem() const {
    std::vector<FocusMemoryItemAttached*> items;
    collect(const_cast<FocusMemoryRegion*>(this), this, items);
    // Takes the first match in tree order that can have focus now. With a duplicate key, a hidden
    // first item gives way to a visible later one.
    auto find = [&](const std::function<bool(const FocusMemoryItemAttached&)>& match) -> QQuickItem* {
        for (FocusMemoryItemAttached* a : items)
            if (match(*a) && a->item() && canTakeFocus(a->item())) return a->item();
        return nullptr;
    };
    if (!rememberedKey_.isEmpty()) {
        if (QQuickItem* item = find([&](const auto& a) { return a.key() == rememberedKey_; })) return item;
    }
    if (!initialKey_.isEmpty()) {
        if (QQuickItem* item = find([&](const auto& a) { return a.key() == initialKey_; })) return item;
    }
    QQuickItem* first = nullptr;
    int lowest = std::numeric_limits<int>::max();
    for (FocusMemoryItemAttached* a : items) {
        // With equal indexes the earlier item wins: for 3, 1, 1 the second item is chosen.
        if (!a->item() || !canTakeFocus(a->item()) || a->index() >= lowest) continue;
        lowest = a->index();
        first = a->item();
    }
    return first;
}

void FocusMemoryRegion::forget() {
    if (rememberedKey_.isEmpty()) return;
    rememberedKey_.clear();
    rememberedIndex_ = -1;
    Q_EMIT changed();
}

bool FocusMemoryRegion::restore() {
    QQuickItem* item = entryItem();
    if (!item) return false;
    requestFocusFor(item);
    return item->hasActiveFocus();
}

// Starts at the parent, so a region passed in gets the region outside it, not itself.
FocusMemoryRegion* FocusMemoryRegion::around(const QQuickItem* item) {
    for (QQuickItem* i = item ? item->parentItem() : nullptr; i; i = i->parentItem())
        if (auto* region = qobject_cast<FocusMemoryRegion*>(i)) return region;
    return nullptr;
}

QQuickItem* FocusMemoryRegion::landingFor(QQuickItem* from, QQuickItem* to) {
    FocusMemoryRegion* region = around(to);
    // A move within the region keeps its target; otherwise each arrow press would be pulled back
    // to the remembered item. isAncestorOf doesn't count the region itself, so a move starting on
    // the region is treated as an entry.
    if (!region || (from && region->isAncestorOf(from))) return to;
    QQuickItem* entry = region->entryItem();
    return entry ? entry : to;
}

void FocusMemoryRegion::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // The region itself focused (a page handing focus back to it): on to
    // the item it remembers.
    if (change != ItemActiveFocusHasChanged || !value.boolValue || !window() || window()->activeFocusItem() != this) return;
    // Restoring waits for the event loop, so focus isn't moved again in the middle of the current
    // change. By then the region may be gone or focus may be elsewhere, hence the guarded pointer
    // and the repeated test.
    QPointer<FocusMemoryRegion> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->window() && self->window()->activeFocusItem() == self) self->restore();
        },
        Qt::QueuedConnection);
}

}  // namespace tavro
