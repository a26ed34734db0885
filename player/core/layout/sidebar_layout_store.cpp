/*
 * Keeps the sidebar layout and the rail's pinned flag in a key-value box, or in memory when the
 * box can't be opened. The controller's edits run through one read-change-save step, which then
 * invalidates the layout provider; the destination and edit-row providers watch that one and so
 * recompute in turn. The synchronous store provider has to be overridden before anything reads it.
 */
#include "player/core/layout/sidebar_layout_store.h"

#include "player/core/storage/app_store.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

namespace {
// Separate keys, so discarding an unreadable layout leaves the pinned flag alone.
const QString kLayoutKey = QStringLiteral("layout");
const QString kRailKey = QStringLiteral("rail");
}  // namespace

PersistentSidebarLayoutStore::PersistentSidebarLayoutStore(std::shared_ptr<Box> box) : box_(std::move(box)) {}

// Returns nothing both when no layout was saved and when the saved one can't be read; callers then
// use the defaults.
std::optional<SidebarLayout> PersistentSidebarLayoutStore::get() {
    try {
        const auto value = box_->get<Json>(kLayoutKey);
        if (!value) return std::nullopt;
        // Thrown into the catch below, so a value of the wrong shape is dropped in the same way as
        // one that fails to parse.
        if (!value->is_object()) throw std::runtime_error("the stored layout is not a map with text keys");
        return SidebarLayout::fromJson(*value);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[SidebarLayout] Discarding unreadable record: ") +
                                    QString::fromUtf8(e.what());
        // The removal has its own try because a failure here would otherwise escape from get(),
        // which is meant to fall back to the defaults.
        try {
            box_->remove(kLayoutKey);
        } catch (const std::exception& removal) {
            qWarning().noquote() << QStringLiteral("[SidebarLayout] Could not delete the unreadable record: ") +
                                        QString::fromUtf8(removal.what());
        }
        return std::nullopt;
    }
}

QCoro::Task<void> PersistentSidebarLayoutStore::save(SidebarLayout layout) {
    box_->put(kLayoutKey, layout.toJson());
    co_return;
}

// Anything but a stored boolean true reads as not pinned, including a number or text under the
// key. Unlike get(), a bad record is neither logged nor removed; the next save overwrites it.
bool PersistentSidebarLayoutStore::railPinned() const {
    try {
        const auto value = box_->get<Json>(kRailKey);
        if (!value || !value->is_object()) return false;
        const auto pinned = value->find("pinned");
        return pinned != value->end() && pinned->is_boolean() && pinned->get<bool>();
    } catch (const std::exception&) {
        return false;
    }
}

QCoro::Task<void> PersistentSidebarLayoutStore::saveRailPinned(bool pinned) {
    Json value = Json::object();
    value["pinned"] = pinned;
    box_->put(kRailKey, value);
    co_return;
}

QCoro::Task<void> InMemorySidebarLayoutStore::save(SidebarLayout layout) {
    layout_ = std::move(layout);
    co_return;
}

QCoro::Task<void> InMemorySidebarLayoutStore::saveRailPinned(bool pinned) {
    pinned_ = pinned;
    co_return;
}

// A failure in either the store setup or the opening of the box ends in the in-memory store, so
// the caller still gets a usable one, but changes then last only as long as that object.
QCoro::Task<std::shared_ptr<SidebarLayoutStore>> openSidebarLayoutStore(Ref) {
    try {
        co_await initAppStore();
        co_return std::make_shared<PersistentSidebarLayoutStore>(
            appBoxStore().open(QLatin1String(PersistentSidebarLayoutStore::boxName)));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[SidebarLayout] Box unavailable, not persisting: ") +
                                    describeException(std::current_exception());
    }
    co_return std::make_shared<InMemorySidebarLayoutStore>();
}

// The change is applied to the stored layout, not to the reconciled one that sidebarLayoutProvider
// hands out, and it is read afresh on each call so that earlier edits are kept. If the save
// throws, the invalidation is skipped and the exception reaches whoever awaits the task.
QCoro::Task<void> SidebarLayoutController::_mutate(std::function<SidebarLayout(const SidebarLayout&)> change) {
    const auto store = ref_.read(sidebarLayoutStoreProvider);
    const SidebarLayout current = store->get().value_or(SidebarLayout::defaults());
    co_await store->save(change(current));
    // The ref may have been disposed while the save was awaited; the saved layout stands either
    // way.
    if (ref_.mounted()) ref_.invalidate(sidebarLayoutProvider);
}

QCoro::Task<void> SidebarLayoutController::addFilter(FilterDestination destination) {
    return _mutate([destination](const SidebarLayout& l) { return l.withFilter(destination); });
}

// Takes the same path as addFilter: withFilter alone decides how a destination that is already
// there is treated.
QCoro::Task<void> SidebarLayoutController::updateFilter(FilterDestination destination) {
    return _mutate([destination](const SidebarLayout& l) { return l.withFilter(destination); });
}

QCoro::Task<void> SidebarLayoutController::deleteFilter(QString id) {
    return _mutate([id](const SidebarLayout& l) { return l.withoutFilter(id); });
}

QCoro::Task<void> SidebarLayoutController::hide(QString id) {
    return _mutate([id](const SidebarLayout& l) { return l.withHidden(id); });
}

QCoro::Task<void> SidebarLayoutController::unhide(QString id) {
    return _mutate([id](const SidebarLayout& l) { return l.withUnhidden(id); });
}

QCoro::Task<void> SidebarLayoutController::reorder(QStringList order) {
    return _mutate([order](const SidebarLayout& l) { return l.copyWith({.order = order}); });
}

QCoro::Task<void> SidebarLayoutController::resetToDefaults() {
    return _mutate([](const SidebarLayout& l) { return l.reset(); });
}

void RailPinned::toggle() {
    const bool next = !state();
    // The state changes before the write starts, so the rail does not wait for storage, and a
    // failed save does not roll it back.
    setState(next);
    auto store = ref().read(sidebarLayoutStoreProvider);
    spawnGuarded(QStringLiteral("saving the rail's pinned state"), [store, next]() -> QCoro::Task<void> {
        co_await store->saveRailPinned(next);
    });
}

const FutureProvider<std::shared_ptr<SidebarLayoutStore>> sidebarLayoutStoreAsyncProvider{
    "sidebarLayoutStoreAsyncProvider", openSidebarLayoutStore};

// Hands out the store without a wait, which is what lets the code here call get() directly. The
// throw makes a forgotten override show up at the first read.
const Provider<std::shared_ptr<SidebarLayoutStore>> sidebarLayoutStoreProvider{
    "sidebarLayoutStoreProvider", [](Ref) -> std::shared_ptr<SidebarLayoutStore> {
        throw std::logic_error(
            "sidebarLayoutStoreProvider must be overridden. At app start this is done from "
            "sidebarLayoutStoreAsyncProvider; in tests, override it with an InMemorySidebarLayoutStore.");
    }};

const FutureProvider<SidebarLayout> sidebarLayoutProvider{
    "sidebarLayoutProvider",
    [](Ref ref) -> QCoro::Task<SidebarLayout> {
        const auto store = ref.watch(sidebarLayoutStoreProvider);
        // The reconciled layout is only handed out, not written back, so the box keeps what the
        // last edit saved.
        co_return store->get().value_or(SidebarLayout::defaults()).reconcileLayout();
    },
    {.autoDispose = true}};

const FutureProvider<std::vector<NavDestination>> sidebarDestinationsProvider{
    "sidebarDestinationsProvider",
    [](Ref ref) -> QCoro::Task<std::vector<NavDestination>> {
        // Watching the future, not just reading it, is what makes an edit reach this list after
        // _mutate invalidates the layout.
        co_return SidebarLayout::reconcile(co_await ref.watchFuture(sidebarLayoutProvider));
    },
    {.autoDispose = true}};

const FutureProvider<std::vector<SidebarEditRow>> sidebarEditRowsProvider{
    "sidebarEditRowsProvider",
    [](Ref ref) -> QCoro::Task<std::vector<SidebarEditRow>> {
        co_return SidebarLayout::reconcileForEditing(co_await ref.watchFuture(sidebarLayoutProvider));
    },
    {.autoDispose = true}};

const Provider<std::shared_ptr<SidebarLayoutController>> sidebarLayoutControllerProvider{
    "sidebarLayoutControllerProvider", [](Ref ref) { return std::make_shared<SidebarLayoutController>(ref); }};

const NotifierProvider<SidebarEditMode> sidebarEditModeProvider{"sidebarEditModeProvider"};

const NotifierProvider<RailPinned> railPinnedProvider{"railPinnedProvider"};

}  // namespace tavro
