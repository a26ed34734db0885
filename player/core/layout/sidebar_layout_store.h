#pragma once

// The user's sidebar layout and the pinned state of the floating rail, kept
// across launches in the box "sidebar_layout", and the providers through
// which the sidebar, rail, bottom bar and editors read and change them.
#include "player/domain/sidebar_layout.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/state/notifier.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tavro {

class SidebarLayoutStore {
public:
    virtual ~SidebarLayoutStore() = default;
    // The stored layout as stored (not reconciled); none when nothing usable is stored.
    virtual std::optional<SidebarLayout> get() = 0;
    virtual QCoro::Task<void> save(SidebarLayout layout) = 0;
    virtual bool railPinned() const = 0;
    virtual QCoro::Task<void> saveRailPinned(bool pinned) = 0;
};

// Over the box "sidebar_layout": "layout" holds the layout's JSON object,
// "rail" holds {"pinned": bool}.
class PersistentSidebarLayoutStore : public SidebarLayoutStore {
public:
    static constexpr auto boxName = "sidebar_layout";

    explicit PersistentSidebarLayoutStore(std::shared_ptr<Box> box);
    std::optional<SidebarLayout> get() override;
    QCoro::Task<void> save(SidebarLayout layout) override;
    bool railPinned() const override;
    QCoro::Task<void> saveRailPinned(bool pinned) override;

private:
    std::shared_ptr<Box> box_;
};

// Keeps both in memory only: when the box cannot open, and in tests.
class InMemorySidebarLayoutStore : public SidebarLayoutStore {
public:
    explicit InMemorySidebarLayoutStore(std::optional<SidebarLayout> layout = std::nullopt, bool pinned = false)
        : layout_(std::move(layout)), pinned_(pinned) {}
    std::optional<SidebarLayout> get() override { return layout_; }
    QCoro::Task<void> save(SidebarLayout layout) override;
    bool railPinned() const override { return pinned_; }
    QCoro::Task<void> saveRailPinned(bool pinned) override;

private:
    std::optional<SidebarLayout> layout_;
    bool pinned_ = false;
};

// Opens the box (the store root must be ready); an in-memory store when it
// cannot, with "[SidebarLayout] Box unavailable, not persisting: ".
QCoro::Task<std::shared_ptr<SidebarLayoutStore>> openSidebarLayoutStore(Ref ref);
extern const FutureProvider<std::shared_ptr<SidebarLayoutStore>> sidebarLayoutStoreAsyncProvider;

// Start-up installs the opened store here.
extern const Provider<std::shared_ptr<SidebarLayoutStore>> sidebarLayoutStoreProvider;

extern const FutureProvider<SidebarLayout> sidebarLayoutProvider;

extern const FutureProvider<std::vector<NavDestination>> sidebarDestinationsProvider;

extern const FutureProvider<std::vector<SidebarEditRow>> sidebarEditRowsProvider;

// Every change of the layout goes through here: read the stored form, change
// it, save it, then recompute the providers from the store.
class SidebarLayoutController {
public:
    explicit SidebarLayoutController(Ref ref) : ref_(std::move(ref)) {}

    QCoro::Task<void> addFilter(FilterDestination destination);
    QCoro::Task<void> updateFilter(FilterDestination destination);
    QCoro::Task<void> deleteFilter(QString id);
    QCoro::Task<void> hide(QString id);
    QCoro::Task<void> unhide(QString id);
    QCoro::Task<void> reorder(QStringList order);
    QCoro::Task<void> resetToDefaults();

private:
    QCoro::Task<void> _mutate(std::function<SidebarLayout(const SidebarLayout&)> change);
    Ref ref_;
};

extern const Provider<std::shared_ptr<SidebarLayoutController>> sidebarLayoutControllerProvider;

// Whether the sidebar is being edited; false at every launch.
class SidebarEditMode : public Notifier<bool> {
public:
    bool build() override { return false; }
    bool toggle() {
        setState(!state());
        return state();
    }
    bool exit() {
        setState(false);
        return false;
    }
};
extern const NotifierProvider<SidebarEditMode> sidebarEditModeProvider;

// Whether the floating rail is pinned open; starts from the store.
class RailPinned : public Notifier<bool> {
public:
    bool build() override { return ref().watch(sidebarLayoutStoreProvider)->railPinned(); }
    // Flips the flag and writes it without waiting.
    void toggle();
};
extern const NotifierProvider<RailPinned> railPinnedProvider;

}  // namespace tavro
